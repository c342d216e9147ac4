#pragma once
// Symbols of the monitor controls that no standard icon stands for, drawn in the text colour.

#include <QIcon>

class QPalette;

namespace vistrel::ddc_symbols {

inline constexpr int kSymbolSize = 16;

enum class Drawn { contrast, red, green, blue, remove };

QIcon drawn(Drawn kind, const QPalette& palette);

// The theme's icon of that name, else `fallback`.
QIcon themed(const char* name, const QIcon& fallback);

} // namespace vistrel::ddc_symbols
