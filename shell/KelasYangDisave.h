#pragma once

// The save record: what "jumlahDiamond.sav" holds, in this member order.
struct KelasYangDisave {
    int bintang = 0;
    int Uang = 0;  // never changed by the game; carried from load to save
    int TerbeliCarNo4 = 0;

    bool operator==(const KelasYangDisave&) const = default;
};
