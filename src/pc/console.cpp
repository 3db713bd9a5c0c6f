// The text screen and the console.
//
// The console writes at the cursor into the 80 x 25 cells and mirrors the cells to
// standard output row by row: when the cursor leaves a row, the row's cells that
// have not gone out yet are written (trailing blanks dropped) and a line end. Text
// stored straight into the cells, such as the exit screen's banner, thus comes out
// with the row it stands on. On a terminal, cells with an attribute other than 0x07
// carry their colours; anywhere else no escape sequence is ever written.
#include <algorithm>
#include <cstring>
#include <string>

#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/state.h"

namespace {

constexpr uint8_t kPlainAttribute = 0x07;
constexpr int kRowBytes = kTextColumns * 2;

machine::TextScreen& screen = machine::state.text;

uint8_t CellChar(int row, int column) { return screen.cells[row * kRowBytes + column * 2]; }
uint8_t CellAttribute(int row, int column) { return screen.cells[row * kRowBytes + column * 2 + 1]; }

void BlankRow(int row) {
  for (int column = 0; column < kTextColumns; ++column) {
    screen.cells[row * kRowBytes + column * 2] = ' ';
    screen.cells[row * kRowBytes + column * 2 + 1] = kPlainAttribute;
  }
}

void BlankScreen() {
  for (int row = 0; row < kTextRows; ++row) BlankRow(row);
  screen.cursor_row = 0;
  screen.cursor_column = 0;
  screen.emitted_columns = 0;
}

bool IsBlank(int row, int column) {
  const uint8_t c = CellChar(row, column);
  if (c != ' ' && c != 0) return false;
  // On a terminal a coloured blank still shows its background.
  return !screen.terminal || CellAttribute(row, column) == kPlainAttribute;
}

// One past the row's last cell that is not blank.
int RowEnd(int row) {
  int end = kTextColumns;
  while (end > 0 && IsBlank(row, end - 1)) --end;
  return end;
}

// ANSI colours of a text attribute: the PC's colour numbers have blue in bit 0
// and red in bit 2, ANSI's the other way round.
std::string ColourSequence(uint8_t attribute) {
  auto ansi = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  std::string sequence = "\x1b[0;";
  sequence += std::to_string(((fg & 8) != 0 ? 90 : 30) + ansi(fg));
  sequence += ';';
  sequence += std::to_string(40 + ansi(bg));
  if ((attribute & 0x80) != 0) sequence += ";5";
  sequence += 'm';
  return sequence;
}

void EmitCells(int row, int from, int to, bool line_end, uintptr_t caller) {
  std::string out;
  int colour = kPlainAttribute;
  for (int column = from; column < to; ++column) {
    const uint8_t attribute = CellAttribute(row, column);
    if (screen.terminal && attribute != colour) {
      out += attribute == kPlainAttribute ? std::string("\x1b[0m") : ColourSequence(attribute);
      colour = attribute;
    }
    const uint8_t c = CellChar(row, column);
    out += static_cast<char>(c == 0 ? ' ' : c);
  }
  if (colour != kPlainAttribute) out += "\x1b[0m";
  if (line_end) out += '\n';
  if (!out.empty()) machine::ConsoleEmit(out.data(), out.size(), caller);
}

void Scroll() {
  std::memmove(screen.cells, screen.cells + kRowBytes, (kTextRows - 1) * kRowBytes);
  BlankRow(kTextRows - 1);
}

void LineEnd(uintptr_t caller) {
  const int from = screen.emitted_columns;
  const int to = std::max(RowEnd(screen.cursor_row), from);
  const int row = screen.cursor_row;
  // The cursor moves first, so a failed write leaves nothing to send twice.
  screen.emitted_columns = 0;
  screen.cursor_column = 0;
  if (++screen.cursor_row == kTextRows) {
    screen.cursor_row = kTextRows - 1;
    EmitCells(row, from, to, true, caller);
    Scroll();
    return;
  }
  EmitCells(row, from, to, true, caller);
}

void Write(std::string_view text, uintptr_t caller) {
  for (const char c : text) {
    if (c == '\n') {
      LineEnd(caller);
      continue;
    }
    screen.cells[screen.cursor_row * kRowBytes + screen.cursor_column * 2] = static_cast<uint8_t>(c);
    screen.cells[screen.cursor_row * kRowBytes + screen.cursor_column * 2 + 1] = kPlainAttribute;
    if (++screen.cursor_column == kTextColumns) LineEnd(caller);
  }
}

}  // namespace

uint8_t* TextMemory() { return screen.cells; }
int CursorRow() { return screen.cursor_row; }
int CursorColumn() { return screen.cursor_column; }

__attribute__((noinline)) void ConsoleWrite(std::string_view text) {
  Write(text, UMBRALUX_CALLER_ADDRESS());
  machine::NoteTextChanged();
}

__attribute__((noinline)) void ConsoleWriteLine(std::string_view text) {
  const uintptr_t caller = UMBRALUX_CALLER_ADDRESS();
  Write(text, caller);
  LineEnd(caller);
  machine::NoteTextChanged();
}

__attribute__((noinline)) void ConsoleFlush() {
  const int from = screen.emitted_columns;
  if (screen.cursor_column <= from) return;
  screen.emitted_columns = screen.cursor_column;
  EmitCells(screen.cursor_row, from, screen.cursor_column, false, UMBRALUX_CALLER_ADDRESS());
}

std::string& ConsoleCapture() { return screen.capture; }

void SetConsoleCaptureForTest(bool on) { machine::ResetConsole(on); }

namespace machine {

void NoteTextChanged() {
  if (BiosVideoMode() != kModeText) return;
  Presenter* const presenter = CurrentPresenter();
  if (presenter == nullptr || !presenter->ShowsText()) return;
  RealFaultsMasked masked;
  presenter->ShowText(screen.cells, screen.cursor_row, screen.cursor_column);
}

TextScreen::TextScreen() {
  for (int cell = 0; cell < kTextRows * kTextColumns; ++cell) {
    cells[cell * 2] = ' ';
    cells[cell * 2 + 1] = kPlainAttribute;
  }
}

void ResetConsole(bool capture_output) {
  screen.capturing = capture_output;
  screen.capture.clear();
  screen.terminal = !capture_output && CurrentHost().OpenConsole();
  screen.io_error_raised = false;
  BlankScreen();
}

bool ConsoleIsTerminal() { return screen.terminal; }

void ConsoleModeSwitch(bool clear_terminal) {
  const uintptr_t caller = UMBRALUX_CALLER_ADDRESS();
  const int from = screen.emitted_columns;
  const int to = std::max({RowEnd(screen.cursor_row), screen.cursor_column, from});
  const bool pending = to > from || from > 0;
  // The screen it stood on is going, so the unwritten part of the row ends its line.
  screen.emitted_columns = to;
  if (pending) EmitCells(screen.cursor_row, from, to, true, caller);
  BlankScreen();
  if (clear_terminal) ConsoleEmit("\x1b[H\x1b[2J", 7, caller);
}

void ConsoleEndProgram() {
  const int from = screen.emitted_columns;
  const int to = std::max(RowEnd(screen.cursor_row), screen.cursor_column);
  if (to <= from) return;
  screen.emitted_columns = to;
  EmitCells(screen.cursor_row, from, to, false, 0);
}

void SuppressConsoleErrors() { screen.io_error_raised = true; }

int ConsoleFailedWrites() { return screen.failed_writes; }

void ConsoleEmit(const char* bytes, std::size_t count, uintptr_t caller) {
  if (screen.capturing) {
    screen.capture.append(bytes, count);
    return;
  }
  if (CurrentHost().WriteConsole(bytes, count)) return;
  ++screen.failed_writes;
  if (screen.io_error_raised) return;
  screen.io_error_raised = true;
  RunError(kErrorDiskWrite, caller);
}

}  // namespace machine
