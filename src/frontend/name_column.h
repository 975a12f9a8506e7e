// The column of clip names in the tools' tables: as wide as the longest
// name shown, within bounds; a longer name pushes the rest of its row
// along.
#ifndef SONABIND_FRONTEND_NAME_COLUMN_H_
#define SONABIND_FRONTEND_NAME_COLUMN_H_

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/code_page.h"
#include "core/escape.h"

constexpr std::size_t kNarrowestNameColumn = 16;
constexpr std::size_t kWidestNameColumn = 40;

// A clip name from a list as the tables show it: as text (code_page.h),
// with every byte that does not show as itself escaped; the name of a list
// saved as UTF-16, which is no text, by its bytes, as messages show it.
inline std::string ShownName(const std::string& clip_name, CodePage code_page,
                             bool utf16) {
  return Escaped(utf16 ? clip_name : NameText(clip_name, code_page));
}

// The column's width for names whose widest, as shown, is that wide.
inline std::size_t NameColumnWidth(std::size_t widest) {
  return std::clamp(widest, kNarrowestNameColumn, kWidestNameColumn);
}

#endif  // SONABIND_FRONTEND_NAME_COLUMN_H_
