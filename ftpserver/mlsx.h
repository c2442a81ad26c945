// Machine-readable listings (MLSD, MLST) and file times (MFMT, MDTM with a time).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace oruftpd {

// The facts the server can give, as OPTS MLST selects them.
enum MlstFact : unsigned {
    FactType = 1u << 0,
    FactSize = 1u << 1,
    FactModify = 1u << 2,
    FactPerm = 1u << 3,
    FactUnixMode = 1u << 4,
    FactAll = (1u << 5) - 1,
};

// "MLST type*;size*;modify*;perm*;UNIX.mode*;": the FEAT line, "*" after the selected.
std::string mlstFeatureLine(unsigned selected);
// OPTS MLST: the facts named in "type;size;" (unknown names are left out) and the
// reply text "type;size;".
unsigned parseMlstFacts(std::string_view list, std::string &echo);

// "type=file;size=12;modify=20240102030405;perm=adfrw;UNIX.mode=0644; name"
// (no line end). perm comes from the account's permission bits.
std::string mlsxLine(const struct stat &st, std::string_view name, unsigned facts, int accountPerm);

// "YYYYMMDDHHMMSS" (UTC, optional ".sss" fraction) to a time; none when malformed.
std::optional<timespec> parseFactTime(std::string_view text);
// The same form of a time, without fraction.
std::string factTime(time_t when);

// A HASH algorithm by name ("SHA-256", any case); the canonical name, empty if unknown.
std::string hashAlgorithmName(std::string_view name);
// "HASH SHA-1;SHA-256*;SHA-512;MD5": the FEAT line, "*" after the selected.
std::string hashFeatureLine(std::string_view selected);

} // namespace oruftpd
