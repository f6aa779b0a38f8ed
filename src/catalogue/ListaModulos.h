#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuv {

// The published module list "Download.csv" as text: the pure parsing steps of the catalogue.

// Most lines a published list may hold.
inline constexpr std::size_t kMaxLinhasLista = 1'000'000;

// Splits the reply into lines at CR LF, LF or CR. A UTF-8 byte-order mark at the start is
// dropped; a line break after the last line adds no line; an empty text gives no line.
// Throws TNUVException when the text holds more than kMaxLinhasLista lines.
std::vector<std::string> SplitLinhasLista(std::string_view texto);

// The same lines, one at a time, without copying them: `linha` views into `texto`. Same
// rules and bound as SplitLinhasLista; returns the number of lines.
std::size_t ForEachLinhaLista(std::string_view texto, const std::function<void(std::string_view linha)>& linha);

// The fields of one line: ";"-separated, split non-strictly.
std::vector<std::string> CamposDaLinha(std::string_view linha);

// Checks the two fields a catalogue entry is built from: field 1 must be a plain file
// name (it becomes a path beside the executable and in the download folder) and field 2 a
// version that can be part of a file name and an address. Throws TNUVException naming
// the line (numbered from 1) otherwise, also when the line has fewer than two fields.
void ValidaCamposDaLinha(const std::vector<std::string>& campos, std::size_t numeroLinha,
                         std::string_view linha);

// The extension of a module name: from its last "." to the end, empty when there is none.
std::string ExtensaoDoNome(const std::string& nome);
// nome with its extension replaced by "-", then versao, then the extension in lower case.
std::string NomeComVersao(const std::string& nome, const std::string& versao);

}  // namespace nuv
