#pragma once
// zlib streams (RFC 1950) at the maximum compression level, used for update
// files and the seed data of module packages.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kv {

// Compresses the whole source (from position 0) into the target at its
// current position, as one complete zlib stream.
void CompactToStream(std::istream& source, std::ostream& target);
// Decompresses the source from its current position into the target at its
// current position, then positions the target at 0. Damaged or truncated
// data raises kv::Exception; the target may then hold part of the output.
void DescompactToStream(std::istream& source, std::iostream& target);

// File forms: a target file is replaced only when the whole operation
// succeeds (nothing is left half-written).
void CompactFile(const std::string& sourceFile, const std::string& targetFile);
void CompactToFile(std::istream& source, const std::string& targetFile);
void DescompactStreamToFile(std::istream& source, const std::string& targetFile);
void DescompactFileToStream(const std::string& sourceFile, std::iostream& target);
void DescompactFile(const std::string& sourceFile, const std::string& targetFile);

// In-memory forms.
std::string CompactBytes(std::string_view data);
std::string DescompactBytes(std::string_view data);
// Stops with "Dados descompactados excedem N bytes" as soon as the output
// would pass maxSize: data from outside cannot force a huge allocation.
std::string DescompactBytes(std::string_view data, size_t maxSize);

} // namespace kv
