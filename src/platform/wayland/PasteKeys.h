#pragma once

#include "seams/KeyInjector.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct xkb_keymap;

namespace tessarin {

// The keys of the paste chords in a compositor's keymap, as Linux input event codes (what
// fake input devices and remote-desktop sessions send). The compositor reads them through
// its keymap for the active layout, so a fixed code would type another letter under Dvorak,
// and a key symbol would find no key at all under a Cyrillic layout.
struct PasteKeys {
    struct Key {
        uint32_t code = 0;
        // The key gives its symbol only with Shift held (a layout with no lowercase v).
        bool withShift = false;
    };
    Key control;
    Key shift;
    Key v;
    Key insert;

    // Looks them up in the layout `active` (the keymap's group index) where it has them,
    // else, as compositors do for shortcuts, in the first layout that has them: under ru,us
    // the V of the US layout, whose Cyrillic letter the window takes as Ctrl+V too. Nothing
    // when some key is missing from every layout.
    static std::optional<PasteKeys> find(xkb_keymap* keymap, uint32_t active);

    // The keys of that chord in the order they go down (up in the reverse one); the last is
    // V or Insert.
    std::vector<uint32_t> strokes(PasteChord chord) const;
};

struct XkbKeymapRelease {
    void operator()(xkb_keymap* keymap) const;
};
using XkbKeymapPointer = std::unique_ptr<xkb_keymap, XkbKeymapRelease>;

// Compiles the keymap of these layouts (and variants), as a compositor configured with
// them would: "us", "us" + "dvorak", "ru,us". Null when the keyboard data lacks them.
XkbKeymapPointer keymapForLayouts(const char* layouts, const char* variants = "");

} // namespace tessarin
