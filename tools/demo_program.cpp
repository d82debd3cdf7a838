// Tiny genuine DOS programs that print one line and exit.
#include "demo_program.h"

#include <cstddef>
#include <cstdint>

namespace kt::tools {
namespace {

constexpr std::size_t kHeaderSize = 32;  // two paragraphs, no relocations
constexpr std::size_t kPage = 512;

void Put16(std::string& bytes, std::size_t at, std::size_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// INT 21h function 09h prints up to '$', so the line must not hold one.
std::string Message(std::string_view line) {
  std::string text;
  for (char c : line) text.push_back(c == '$' ? 'S' : c);
  return text + "\r\n$";
}

// mov dx,offset; mov ah,09h; int 21h; mov ax,4C00h; int 21h
std::string PrintAndExit(std::size_t messageOffset) {
  constexpr char kCode[] = "\xBA\x00\x00\xB4\x09\xCD\x21\xB8\x00\x4C\xCD\x21";
  std::string code(kCode, sizeof kCode - 1);  // the zeros are part of it
  Put16(code, 1, messageOffset);
  return code;
}

}  // namespace

std::string DosExe(std::string_view line) {
  // push cs; pop ds: the message lies in the code segment, DS is the PSP's.
  std::string prologue = "\x0E\x1F";
  std::size_t codeSize = prologue.size() + PrintAndExit(0).size();
  std::string module = prologue + PrintAndExit(codeSize) + Message(line);

  std::string exe(kHeaderSize, '\0');
  std::size_t size = kHeaderSize + module.size();
  Put16(exe, 0x00, 0x5A4D);                      // "MZ"
  Put16(exe, 0x02, size % kPage);                // bytes in the last page
  Put16(exe, 0x04, (size + kPage - 1) / kPage);  // pages, header included
  Put16(exe, 0x06, 0);                           // relocations
  Put16(exe, 0x08, kHeaderSize / 16);            // header paragraphs
  Put16(exe, 0x0A, 0x20);                        // least extra paragraphs: the stack
  Put16(exe, 0x0C, 0xFFFF);                      // most extra paragraphs
  Put16(exe, 0x0E, 0);                           // SS, relative to the module
  Put16(exe, 0x10, 0x200);                       // SP, inside the extra paragraphs
  Put16(exe, 0x14, 0);                           // IP
  Put16(exe, 0x16, 0);                           // CS, relative to the module
  Put16(exe, 0x18, 0x1C);                        // relocation table (empty)
  return exe + module;
}

std::string DosCom(std::string_view line) {
  constexpr std::size_t kOrigin = 0x100;
  return PrintAndExit(kOrigin + PrintAndExit(0).size()) + Message(line);
}

}  // namespace kt::tools
