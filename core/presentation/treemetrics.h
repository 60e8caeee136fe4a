#pragma once

namespace velmo {

// Sizes of the file list that follow the screen's DPI factor f: each is the
// size at 96 DPI times f, truncated toward zero. Fonts are in points, the rest
// in pixels. The column widths, the heading's inner spacing, border widths and
// the list's height in rows do not follow f.
struct TreeMetrics {
    int fontPt = 8;
    int headingFontPt = 9;
    int rowHeight = 20;
    int scrollbarWidth = 14; // also the height of the arrow buttons
};

TreeMetrics treeMetrics(double dpiFactor);

// The metrics in the units of widgets whose toolkit already scales everything
// by `toolkitScale`: the factor's sizes are device pixels, so only what the
// toolkit does not do itself is applied on top (never less than 1.0 times the
// base sizes). Keeps the list from being scaled twice on screens where the
// toolkit scales the whole window by the same factor.
struct TreeUnits {
    double fontPt = 8.0;
    double headingFontPt = 9.0;
    int rowHeight = 20;
    int scrollbarWidth = 14;
};

TreeUnits treeUnits(const TreeMetrics& metrics, double dpiFactor, double toolkitScale);

} // namespace velmo
