#pragma once
#include <string>

namespace platform {

// Key codes keep the values the game's data uses: Return is 13, letters are their lower-case
// character codes.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    BackQuote = 96,
    A = 'a', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Alpha0 = '0', Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
    Mouse0 = 323,
};

// "Escape", "Return", "Q", "LeftArrow", "13": KeyCode::None when unknown.
KeyCode KeyCodeFromName(const std::string& name);
std::string KeyCodeName(KeyCode k);

}  // namespace platform
