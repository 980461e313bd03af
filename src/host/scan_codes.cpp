// PC set-1 scan codes for the keys SDL reports.  See scan_codes.h.
#include "host/scan_codes.h"

#include <SDL.h>

// A one-byte code comes back as is; a code sent after E0h comes back with E0h in the high byte, so
// any value above 0xFF is a two-byte code, and 0 means the key has no mapping here.
uint16_t pc_scan_code(int sdl_scancode) {
    // Letters and digits as the USB usage table orders them.
    static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                            0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                            0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // SDL numbers A to Z one after another, so the offset from SDL_SCANCODE_A indexes the 26-entry
    // table directly.
    if (sdl_scancode >= SDL_SCANCODE_A && sdl_scancode <= SDL_SCANCODE_Z)
        return letters[sdl_scancode - SDL_SCANCODE_A];
    // SDL places 0 right after 9, so SDL_SCANCODE_0 is SDL_SCANCODE_1 + 9 and gives 0x02 + 9 =
    // 0x0B without a case of its own.
    if (sdl_scancode >= SDL_SCANCODE_1 && sdl_scancode <= SDL_SCANCODE_0)  // 1..9, 0: 02h..0Bh
        return uint16_t(0x02 + (sdl_scancode - SDL_SCANCODE_1));
    // F1 to F10 map onto a run, 0x3B to 0x44; F11 and F12 do not continue it and are handled in
    // the switch.
    if (sdl_scancode >= SDL_SCANCODE_F1 && sdl_scancode <= SDL_SCANCODE_F10)
        return uint16_t(0x3B + (sdl_scancode - SDL_SCANCODE_F1));
    switch (sdl_scancode) {
    case SDL_SCANCODE_ESCAPE:
        return 0x01;
    case SDL_SCANCODE_MINUS:
        return 0x0C;
    case SDL_SCANCODE_EQUALS:
        return 0x0D;
    case SDL_SCANCODE_BACKSPACE:
        return 0x0E;
    case SDL_SCANCODE_TAB:
        return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET:
        return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
        return 0x1B;
    case SDL_SCANCODE_RETURN:
        return 0x1C;
    case SDL_SCANCODE_LCTRL:
        return 0x1D;
    case SDL_SCANCODE_SEMICOLON:
        return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
        return 0x28;
    case SDL_SCANCODE_GRAVE:
        return 0x29;
    case SDL_SCANCODE_LSHIFT:
        return 0x2A;
    case SDL_SCANCODE_BACKSLASH:
    // Both keys give one code, so they cannot be told apart downstream.
    case SDL_SCANCODE_NONUSHASH:
        return 0x2B;
    case SDL_SCANCODE_COMMA:
        return 0x33;
    case SDL_SCANCODE_PERIOD:
        return 0x34;
    case SDL_SCANCODE_SLASH:
        return 0x35;
    case SDL_SCANCODE_RSHIFT:
        return 0x36;
    // Keypad * shares its low byte with Print Screen (0xE037); only the E0h prefix separates them.
    case SDL_SCANCODE_KP_MULTIPLY:
        return 0x37;
    case SDL_SCANCODE_LALT:
        return 0x38;
    case SDL_SCANCODE_SPACE:
        return 0x39;
    case SDL_SCANCODE_CAPSLOCK:
        return 0x3A;
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return 0x45;
    case SDL_SCANCODE_SCROLLLOCK:
        return 0x46;
    // The keypad keys follow their rows top to bottom: 7 8 9, minus, 4 5 6, plus, 1 2 3, then 0
    // and the point.
    case SDL_SCANCODE_KP_7:
        return 0x47;
    case SDL_SCANCODE_KP_8:
        return 0x48;
    case SDL_SCANCODE_KP_9:
        return 0x49;
    case SDL_SCANCODE_KP_MINUS:
        return 0x4A;
    case SDL_SCANCODE_KP_4:
        return 0x4B;
    case SDL_SCANCODE_KP_5:
        return 0x4C;
    case SDL_SCANCODE_KP_6:
        return 0x4D;
    case SDL_SCANCODE_KP_PLUS:
        return 0x4E;
    case SDL_SCANCODE_KP_1:
        return 0x4F;
    case SDL_SCANCODE_KP_2:
        return 0x50;
    case SDL_SCANCODE_KP_3:
        return 0x51;
    case SDL_SCANCODE_KP_0:
        return 0x52;
    case SDL_SCANCODE_KP_PERIOD:
        return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH:
        return 0x56;
    case SDL_SCANCODE_F11:
        return 0x57;
    case SDL_SCANCODE_F12:
        return 0x58;
    // The keys the enhanced keyboard added send E0h first.
    case SDL_SCANCODE_KP_ENTER:
        return 0xE01C;
    case SDL_SCANCODE_RCTRL:
        return 0xE01D;
    case SDL_SCANCODE_KP_DIVIDE:
        return 0xE035;
    case SDL_SCANCODE_PRINTSCREEN:
        return 0xE037;
    case SDL_SCANCODE_RALT:
        return 0xE038;
    // The navigation keys share low bytes with the keypad digits (Home 0xE047, keypad 7 0x47), so
    // dropping the E0h byte would turn them into keypad keys.
    case SDL_SCANCODE_HOME:
        return 0xE047;
    case SDL_SCANCODE_UP:
        return 0xE048;
    case SDL_SCANCODE_PAGEUP:
        return 0xE049;
    case SDL_SCANCODE_LEFT:
        return 0xE04B;
    case SDL_SCANCODE_RIGHT:
        return 0xE04D;
    case SDL_SCANCODE_END:
        return 0xE04F;
    case SDL_SCANCODE_DOWN:
        return 0xE050;
    case SDL_SCANCODE_PAGEDOWN:
        return 0xE051;
    case SDL_SCANCODE_INSERT:
        return 0xE052;
    case SDL_SCANCODE_DELETE:
        return 0xE053;
    case SDL_SCANCODE_LGUI:
        return 0xE05B;
    case SDL_SCANCODE_RGUI:
        return 0xE05C;
    case SDL_SCANCODE_APPLICATION:
        return 0xE05D;
    // 0 is not a value any case above returns, so it can stand for "no mapping".
    default:
        return 0;
    }
}
