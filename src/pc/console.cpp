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
#include "pc/machine_state.h"
#include "pc/pc.h"

namespace {

constexpr uint8_t kPlainAttribute = 0x07;
constexpr int kRowBytes = kTextColumns * 2;

uint8_t text_memory[kTextRows * kRowBytes];
int cursor_row = 0;
int cursor_column = 0;
int emitted_columns = 0;  // of the cursor's row, already written out

bool capturing = true;
std::string capture;
bool terminal = false;
bool io_error_raised = false;

uint8_t CellChar(int row, int column) { return text_memory[row * kRowBytes + column * 2]; }
uint8_t CellAttribute(int row, int column) { return text_memory[row * kRowBytes + column * 2 + 1]; }

void BlankRow(int row) {
  for (int column = 0; column < kTextColumns; ++column) {
    text_memory[row * kRowBytes + column * 2] = ' ';
    text_memory[row * kRowBytes + column * 2 + 1] = kPlainAttribute;
  }
}

void BlankScreen() {
  for (int row = 0; row < kTextRows; ++row) BlankRow(row);
  cursor_row = 0;
  cursor_column = 0;
  emitted_columns = 0;
}

bool IsBlank(int row, int column) {
  const uint8_t c = CellChar(row, column);
  if (c != ' ' && c != 0) return false;
  // On a terminal a coloured blank still shows its background.
  return !terminal || CellAttribute(row, column) == kPlainAttribute;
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
    if (terminal && attribute != colour) {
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
  std::memmove(text_memory, text_memory + kRowBytes, (kTextRows - 1) * kRowBytes);
  BlankRow(kTextRows - 1);
}

void LineEnd(uintptr_t caller) {
  const int from = emitted_columns;
  const int to = std::max(RowEnd(cursor_row), from);
  const int row = cursor_row;
  // The cursor moves first, so a failed write leaves nothing to send twice.
  emitted_columns = 0;
  cursor_column = 0;
  if (++cursor_row == kTextRows) {
    cursor_row = kTextRows - 1;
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
    text_memory[cursor_row * kRowBytes + cursor_column * 2] = static_cast<uint8_t>(c);
    text_memory[cursor_row * kRowBytes + cursor_column * 2 + 1] = kPlainAttribute;
    if (++cursor_column == kTextColumns) LineEnd(caller);
  }
}

uintptr_t Caller(void* address) { return reinterpret_cast<uintptr_t>(address); }

}  // namespace

uint8_t* TextMemory() { return text_memory; }
int CursorRow() { return cursor_row; }
int CursorColumn() { return cursor_column; }

__attribute__((noinline)) void ConsoleWrite(std::string_view text) {
  Write(text, Caller(__builtin_return_address(0)));
}

__attribute__((noinline)) void ConsoleWriteLine(std::string_view text) {
  const uintptr_t caller = Caller(__builtin_return_address(0));
  Write(text, caller);
  LineEnd(caller);
}

__attribute__((noinline)) void ConsoleFlush() {
  const int from = emitted_columns;
  if (cursor_column <= from) return;
  emitted_columns = cursor_column;
  EmitCells(cursor_row, from, cursor_column, false, Caller(__builtin_return_address(0)));
}

std::string& ConsoleCapture() { return capture; }

void SetConsoleCaptureForTest(bool on) { machine::ResetConsole(on); }

namespace machine {

void ResetConsole(bool capture_output) {
  capturing = capture_output;
  capture.clear();
  terminal = !capture_output && CurrentHost().OpenConsole();
  io_error_raised = false;
  BlankScreen();
}

bool ConsoleIsTerminal() { return terminal; }

void ConsoleModeSwitch(bool clear_terminal) {
  const uintptr_t caller = Caller(__builtin_return_address(0));
  const int from = emitted_columns;
  const int to = std::max({RowEnd(cursor_row), cursor_column, from});
  const bool pending = to > from || from > 0;
  // The screen it stood on is going, so the unwritten part of the row ends its line.
  emitted_columns = to;
  if (pending) EmitCells(cursor_row, from, to, true, caller);
  BlankScreen();
  if (clear_terminal) ConsoleEmit("\x1b[H\x1b[2J", 7, caller);
}

void ConsoleEndProgram() {
  const int from = emitted_columns;
  const int to = std::max(RowEnd(cursor_row), cursor_column);
  if (to <= from) return;
  emitted_columns = to;
  EmitCells(cursor_row, from, to, false, 0);
}

void SuppressConsoleErrors() { io_error_raised = true; }

void ConsoleEmit(const char* bytes, std::size_t count, uintptr_t caller) {
  if (capturing) {
    capture.append(bytes, count);
    return;
  }
  if (CurrentHost().WriteConsole(bytes, count)) return;
  if (io_error_raised) return;
  io_error_raised = true;
  RunError(kErrorDiskWrite, caller);
}

}  // namespace machine
