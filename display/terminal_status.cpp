/*
 * Lays the status panel out as three rows of text for a terminal: the counters, the bars, and the
 * status message. It reuses the panel's line formatting and bar requests, so both displays show
 * the same values, and draws each bar with '#' and '.' characters. RowBuilder keeps the rows
 * within their buffers, and a last pass cuts them to the terminal's width. No memory of earlier
 * levels is involved: each call formats all rows anew.
 */
#include "display/terminal_status.h"

#include <algorithm>
#include <cstring>

#include "display/bar_meter_layout.h"
#include "display/status_panel_bars.h"
#include "display/status_panel_model.h"
#include "display/status_panel_text.h"

namespace {

using Row = char[kTerminalRowCapacity];

constexpr const char* kLineSeparator = " | ";
constexpr const char* kMeterSeparator = "  ";
// "[" and "]", a blank and the widest percentage text, "100 %".
constexpr int32_t kMeterFrameWidth = 2 + 1 + 5;
constexpr int32_t kFewestCells = 4;
constexpr int32_t kMostCells = 20;
constexpr int kMaxMeters = 1 + kMaxLevelBars;

// Appends text, never beyond the row's end.
class RowBuilder {
public:
    explicit RowBuilder(Row& row) : text(row) { text[0] = '\0'; }

    void Append(const char* piece, size_t count) {
        // length never exceeds the capacity less one, so this cannot wrap below zero, and one byte
        // stays free for the terminator.
        const size_t room = kTerminalRowCapacity - 1 - length;
        const size_t taken = std::min(count, room);
        std::memcpy(text + length, piece, taken);
        length += taken;
        text[length] = '\0';
    }
    void Append(const char* piece) { Append(piece, std::strlen(piece)); }
    void Repeat(char c, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // A single char has no terminator, so the overload with a count is needed here.
            Append(&c, 1);
        }
    }

private:
    Row& text;
    size_t length = 0;
};

// The panel's lines end in blanks meant for a window's background: not on a terminal.
size_t TrimmedLength(const char* line) {
    size_t length = std::strlen(line);
    while (length > 0 && line[length - 1] == ' ') {
        --length;
    }
    return length;
}

int32_t LabelWidth(const char* label) {
    // The extra one is the blank that AppendMeter puts after the label: "bu" takes 3 columns, no
    // label takes none.
    return label == nullptr ? 0 : static_cast<int32_t>(std::strlen(label)) + 1;
}

// As many cells per bar as the terminal allows, within bounds that keep a bar readable.
int32_t CellsPerBar(const BarMeterRequest (&meters)[kMaxMeters], int meterCount, int32_t columns) {
    int32_t fixed = 0;
    for (int m = 0; m < meterCount; ++m) {
        fixed += LabelWidth(meters[m].label) + kMeterFrameWidth;
    }
    fixed += static_cast<int32_t>(std::strlen(kMeterSeparator)) * (meterCount - 1);
    // For 80 columns and the labels bu, L and R, fixed is 7 + 24 + 4 = 35, so each bar gets (80 -
    // 1 - 35) / 3 = 14 cells. meterCount is at least 1, as the usage bar is always present.
    const int32_t cells = (columns - 1 - fixed) / meterCount;
    // On a narrow terminal the minimum makes the row wider than the screen, and CutToWidth then
    // shortens it.
    return std::clamp(cells, kFewestCells, kMostCells);
}

// "L [#####.....]  45 %": the filled share of the cells truncated, as a bar's pixels are.
void AppendMeter(RowBuilder& row, const BarMeterRequest& meter, int32_t cells) {
    if (meter.label != nullptr) {
        row.Append(meter.label);
        row.Append(" ");
    }
    // 45 % of 14 cells is 6.3, so 6 are filled and 8 are dots. The clamp keeps filled within
    // 0..cells, so the count of dots is not negative.
    const auto filled = static_cast<int32_t>(ClampPercentage(meter.percentage) * cells / 100.0);
    row.Append("[");
    row.Repeat('#', filled);
    row.Repeat('.', cells - filled);
    row.Append("]");
    char percent[kPercentTextCapacity];
    FormatPercentText(meter.percentage, percent);
    // Right-aligns the text in five columns after one blank: "45 %" gets two blanks, "100 %" one.
    // A longer text still gets one and widens the row.
    row.Repeat(' ', 1 + std::max(0, 5 - static_cast<int32_t>(std::strlen(percent))));
    row.Append(percent);
}

void CutToWidth(Row& row, int32_t columns) {
    // The last column stays free, matching the columns - 1 in CellsPerBar; zero or negative
    // columns give an empty row.
    const int32_t width = std::max(columns - 1, 0);
    // On a terminal wider than the buffer the row keeps the end RowBuilder gave it.
    if (width < kTerminalRowCapacity) {
        row[width] = '\0';
    }
}

}  // namespace

void FormatTerminalStatus(const StatusPanelInputs& inputs, int32_t columns, TerminalStatus& status) {
    char lines[kStatusLineCount][kStatusLineCapacity];
    FormatStatusLines(inputs, lines);

    RowBuilder counters(status.rows[0]);
    // The fourth line, the status text, gets a row of its own below.
    for (int line = 0; line < 3; ++line) {
        if (line > 0) {
            counters.Append(kLineSeparator);
        }
        counters.Append(lines[line], TrimmedLength(lines[line]));
    }

    // In the window's order: the buffer usage, then the level of each channel.
    BarMeterRequest meters[kMaxMeters];
    int meterCount = 0;
    meters[meterCount++] = MakeUsageBar(inputs);
    // Bounded by kMaxLevelBars too, as peakLevel holds two values and meters has room for three
    // bars.
    for (int32_t channel = 0; channel < kMaxLevelBars && channel < inputs.channelCount; ++channel) {
        meters[meterCount++] = MakeLevelBar(inputs, channel, inputs.peakLevel[channel]).meter;
    }
    const int32_t cells = CellsPerBar(meters, meterCount, columns);
    RowBuilder bars(status.rows[1]);
    for (int m = 0; m < meterCount; ++m) {
        if (m > 0) {
            bars.Append(kMeterSeparator);
        }
        AppendMeter(bars, meters[m], cells);
    }

    RowBuilder text(status.rows[2]);
    text.Append(lines[3], TrimmedLength(lines[3]));

    for (Row& row : status.rows) {
        CutToWidth(row, columns);
    }
}
