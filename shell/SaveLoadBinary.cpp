/*
 * Encode and Decode walk the same fixed sequence of constants, so a change to one must be matched
 * in the other and in kFileSize. Saving pulls the record from MainManager, encodes it and replaces
 * the file in one step; loading reads the file into a buffer, decodes into a local record and
 * passes it on only if every check held. A missing file is the one case where loading writes. Both
 * routes report failure through the log and a false result.
 */
#include "shell/SaveLoadBinary.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Statics.h"
#include "shell/MainManager.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace platform;

namespace {

// Record types and fixed values of the layout.
constexpr uint8_t kSerializedStreamHeader = 0;
constexpr uint8_t kClassWithMembersAndTypes = 5;
constexpr uint8_t kMessageEnd = 11;
constexpr uint8_t kBinaryLibrary = 12;
constexpr uint8_t kBinaryTypePrimitive = 0;
constexpr uint8_t kPrimitiveInt32 = 8;
constexpr int32_t kRootId = 1;
constexpr int32_t kHeaderId = -1;
constexpr int32_t kMajorVersion = 1;
constexpr int32_t kMinorVersion = 0;
// Appears twice in the stream: the library record declares this id and the class record refers
// back to it.
constexpr int32_t kLibraryId = 2;
constexpr int32_t kObjectId = 1;
constexpr const char* kLibraryName = "Assembly-CSharp, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr const char* kRecordClass = "KelasYangDisave";
// The names must stay in the order in which Encode writes the values and Decode reads them.
constexpr const char* kMembers[3] = {"bintang", "Uang", "TerbeliCarNo4"};

class Writer {
public:
    std::vector<uint8_t> bytes;
    void U8(uint8_t v) { bytes.push_back(v); }
    void I32(int32_t v) {
        uint32_t u = (uint32_t)v;
        // Lowest byte first on every host: 258 becomes 02 01 00 00, and the unsigned copy gives -1
        // as FF FF FF FF.
        for (int i = 0; i < 4; ++i) bytes.push_back((uint8_t)(u >> (8 * i)));
    }
    // Length as a 7-bit varint, then the UTF-8 bytes.
    void Str(const std::string& s) {
        uint32_t n = (uint32_t)s.size();
        // Runs at least once, so an empty string still gets its length byte; 70 gives 0x46, while
        // 200 would give 0xC8 0x01.
        do {
            uint8_t b = n & 0x7f;
            n >>= 7;
            U8(n ? (b | 0x80) : b);
        } while (n);
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

// Every read checks the bytes left first; a failed read leaves the position at the fault.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    size_t at() const { return at_; }
    // Cannot wrap below zero, because at_ moves only after a check that enough bytes remain.
    size_t left() const { return n_ - at_; }
    bool U8(uint8_t& v) {
        if (left() < 1) return false;
        v = d_[at_++];
        return true;
    }
    bool I32(int32_t& v) {
        // Four bytes or nothing: a short tail leaves both v and the position unchanged.
        if (left() < 4) return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= (uint32_t)d_[at_ + i] << (8 * i);
        v = (int32_t)u;
        at_ += 4;
        return true;
    }
    // Every text of the layout is shorter than 128 bytes, so its length is one byte; a longer
    // form of the same length (0xC6 0x00 for 70) is not the layout.
    bool Str(std::string& s, std::string& why) {
        uint8_t n;
        if (!U8(n)) return why = "cut short in a string length at byte " + std::to_string(at_), false;
        if (n & 0x80) return why = "string length longer than one byte at byte " + std::to_string(at_ - 1), false;
        // The length byte is already consumed here, so left() counts only what can belong to the
        // text.
        if (n > left()) return why = "string of " + std::to_string(n) + " bytes runs past the end at byte " + std::to_string(at_), false;
        s.assign(reinterpret_cast<const char*>(d_ + at_), (size_t)n);
        at_ += (size_t)n;
        return true;
    }

private:
    const uint8_t* d_;
    size_t n_;
    size_t at_ = 0;
};

// Returns false so that a caller can set the reason and leave in one expression.
bool Fail(std::string& why, const std::string& msg) {
    why = msg;
    return false;
}

}  // namespace

void SaveLoadBinary::Awake() { instance = this; }

std::string SaveLoadBinary::SavePath() { return Application::persistentDataPath() + "/" + kFileName; }

// The parts add up to kFileSize: 17 bytes of header, 76 of library record, 62 of class
// description, 12 of values and 1 end byte make 168.
std::vector<uint8_t> SaveLoadBinary::Encode(const KelasYangDisave& k) {
    Writer w;
    w.bytes.reserve(kFileSize);
    w.U8(kSerializedStreamHeader);
    w.I32(kRootId);
    w.I32(kHeaderId);
    w.I32(kMajorVersion);
    w.I32(kMinorVersion);
    w.U8(kBinaryLibrary);
    w.I32(kLibraryId);
    w.Str(kLibraryName);
    w.U8(kClassWithMembersAndTypes);
    w.I32(kObjectId);
    w.Str(kRecordClass);
    w.I32(3);
    for (auto* m : kMembers) w.Str(m);
    for (int i = 0; i < 3; ++i) w.U8(kBinaryTypePrimitive);
    for (int i = 0; i < 3; ++i) w.U8(kPrimitiveInt32);
    w.I32(kLibraryId);
    w.I32(k.bintang);
    w.I32(k.Uang);
    w.I32(k.TerbeliCarNo4);
    w.U8(kMessageEnd);
    return w.bytes;
}

bool SaveLoadBinary::Decode(const uint8_t* data, size_t size, KelasYangDisave& out, std::string& why) {
    if (!data && size) return Fail(why, "no data");
    // LoadLocalGame reads at most 169 bytes, so any longer file is reported as 169 here.
    if (size != kFileSize) return Fail(why, std::to_string(size) + " bytes, expected " + std::to_string(kFileSize));
    Reader r(data, size);
    auto at = [&] { return " at byte " + std::to_string(r.at()); };
    auto expectU8 = [&](uint8_t want, const char* what) {
        // Remembered before the read, which moves the position, so a mismatch is reported at the
        // field's first byte.
        size_t pos = r.at();
        uint8_t v;
        if (!r.U8(v)) return Fail(why, std::string("cut short before ") + what + at());
        if (v != want)
            return Fail(why, std::string(what) + " is " + std::to_string(v) + ", expected " + std::to_string(want) + " at byte " +
                                 std::to_string(pos));
        return true;
    };
    auto expectI32 = [&](int32_t want, const char* what) {
        size_t pos = r.at();
        int32_t v;
        if (!r.I32(v)) return Fail(why, std::string("cut short before ") + what + at());
        if (v != want)
            return Fail(why, std::string(what) + " is " + std::to_string(v) + ", expected " + std::to_string(want) + " at byte " +
                                 std::to_string(pos));
        return true;
    };
    auto expectStr = [&](const char* want, const char* what) {
        size_t pos = r.at();
        std::string s;
        if (!r.Str(s, why)) return false;
        if (s != want) return Fail(why, std::string(what) + " \"" + s + "\" is not \"" + want + "\" at byte " + std::to_string(pos));
        return true;
    };

    if (!expectU8(kSerializedStreamHeader, "header record type") || !expectI32(kRootId, "root id") ||
        !expectI32(kHeaderId, "header id") || !expectI32(kMajorVersion, "major version") ||
        !expectI32(kMinorVersion, "minor version"))
        return false;
    if (!expectU8(kBinaryLibrary, "library record type") || !expectI32(kLibraryId, "library id") ||
        !expectStr(kLibraryName, "library name"))
        return false;
    if (!expectU8(kClassWithMembersAndTypes, "class record type") || !expectI32(kObjectId, "object id") ||
        !expectStr(kRecordClass, "class name") || !expectI32(3, "member count"))
        return false;
    for (auto* m : kMembers)
        if (!expectStr(m, "member name")) return false;
    for (int i = 0; i < 3; ++i)
        if (!expectU8(kBinaryTypePrimitive, "member type kind")) return false;
    for (int i = 0; i < 3; ++i)
        if (!expectU8(kPrimitiveInt32, "primitive type")) return false;
    if (!expectI32(kLibraryId, "class library id")) return false;
    // Values go to a local first, and out is assigned after the end byte has been checked, so a
    // refused file leaves the caller's record alone.
    KelasYangDisave k;
    if (!r.I32(k.bintang) || !r.I32(k.Uang) || !r.I32(k.TerbeliCarNo4)) return Fail(why, "cut short in the values" + at());
    if (!expectU8(kMessageEnd, "message end record type")) return false;
    if (r.left()) return Fail(why, std::to_string(r.left()) + " bytes after the message end");
    out = k;
    return true;
}

void SaveLoadBinary::SetupSaveVariable() {
    if (MainManager::instance) kelasYangDisave = MainManager::instance->kelasYangDisave;
}

void SaveLoadBinary::SetupLoadVariable() {
    if (MainManager::instance) MainManager::instance->kelasYangDisave = kelasYangDisave;
}

bool SaveLoadBinary::SaveLocalGame() {
    if (!MainManager::instance) {
        Debug::LogError("SaveLoadBinary: MainManager tidak ada, data tidak disimpan");
        return false;
    }
    // Overwrites this object's record with MainManager's, so new values must be in MainManager
    // before the call, as SaveData there ensures.
    SetupSaveVariable();
    std::string why;
    const std::vector<uint8_t> bytes = Encode(kelasYangDisave);
    if (!WriteFileAtomic(SavePath(), bytes.data(), bytes.size(), &why)) {
        Debug::LogError("SaveLoadBinary: gagal menyimpan " + std::string(kFileName) + ": " + why);
        return false;
    }
    return true;
}

bool SaveLoadBinary::LoadLocalGame() {
    const std::string path = SavePath();
    // symlink_status does not follow links: a dangling link counts as present and ends in an open
    // error, not in a new file.
    std::error_code ec;
    // Only a file that is really absent starts a new wallet; any other failure to look is an error.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) {
        kelasYangDisave = KelasYangDisave{};
        // Needed as well as the line above, because SaveLocalGame copies MainManager's record back
        // over this one; old values there would otherwise go into the new file.
        if (MainManager::instance) MainManager::instance->kelasYangDisave = KelasYangDisave{};
        return SaveLocalGame();
    }
    // One byte more than the layout is enough to tell a longer file from a good one.
    uint8_t buf[kFileSize + 1];
    size_t n = 0;
    std::string why;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        n = std::fread(buf, 1, sizeof buf, f);
        bool bad = std::ferror(f);
        std::fclose(f);
        if (bad) why = "read error";
    } else {
        why = std::string("cannot open: ") + std::strerror(errno);
    }
    KelasYangDisave k;
    // A reason set by the open or the read skips decoding, so the log names the first failure.
    if (why.empty() && Decode(buf, n, k, why)) {
        kelasYangDisave = k;
        SetupLoadVariable();
        return true;
    }
    Debug::LogError("SaveLoadBinary: gagal membaca " + std::string(kFileName) + ": " + why);
    return false;
}

