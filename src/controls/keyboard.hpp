// Single-key commands on a monitor window, and the help text that lists them.
#pragma once

#include <cstdint>
#include <string_view>

#include "controls/commands.hpp"
#include "placement/show.hpp"

namespace vitrine {

// The key symbols the program answers, as the toolkit reports them.
namespace keys {
inline constexpr std::uint32_t space = 0x020;
inline constexpr std::uint32_t one = 0x031;
inline constexpr std::uint32_t two = 0x032;
inline constexpr std::uint32_t three = 0x033;
inline constexpr std::uint32_t a = 0x061;
inline constexpr std::uint32_t f = 0x066;
inline constexpr std::uint32_t o = 0x06f;
inline constexpr std::uint32_t p = 0x070;
inline constexpr std::uint32_t q = 0x071;
inline constexpr std::uint32_t r = 0x072;
inline constexpr std::uint32_t s = 0x073;
inline constexpr std::uint32_t escape = 0xff1b;
inline constexpr std::uint32_t left = 0xff51;
inline constexpr std::uint32_t up = 0xff52;
inline constexpr std::uint32_t right = 0xff53;
inline constexpr std::uint32_t down = 0xff54;
}  // namespace keys

// The Control bit of a key event's modifier state.
inline constexpr std::uint32_t control_mask = 1u << 2;

struct KeyEvent {
  std::uint32_t keyval = 0;
  std::uint32_t state = 0;
};

// The command a key stands for on a window whose slot is or is not in pan mode.
// Letters count only as lower-case symbols, so Shift+letter is no command. Q counts only
// with Control, the desktop's usual key to quit, so that a stray Q never ends the show.
Command key_command(KeyEvent event, bool pan_mode);

// Carries out the key's command for the window of `slot` (see run_command), and names the
// notice for it. The key is left to the toolkit's own handling as well.
Notice handle_key(Show& show, const MonitorSlot& slot, KeyEvent event);

inline constexpr std::string_view help_text =
    "Key Press Options:\n"
    "F/Escape: Toggle Fullscreen\n"
    "Space/Right Arrow: Next Image\n"
    "Control+Space/Left Arrow: Previous Image\n"
    "R: Toggle Shrink to Fit\n"
    "S: Toggle Slideshow\n"
    "A: Toggle Pan Mode (arrows and mouse drag scroll)\n"
    "P: Toggle Pairs or Tiles (halves or cells of each monitor)\n"
    "O: Toggle Options\n"
    "1: Switch to Mode 1 (cascade)\n"
    "2: Switch to Mode 2 (all best monitors)\n"
    "3: Switch to Mode 3 (batch)\n"
    "Control+Q: Quit";

}  // namespace vitrine
