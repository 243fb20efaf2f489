#pragma once

#include <QString>
#include <optional>

namespace tessarin {

class Vault;

// Whether the data folder was sealed under a key other than the vault's: a history restored
// from a backup after a new key was made, or a folder copied from another account. Such
// files are not damaged ones; nothing may set them aside, rebuild over them or delete them.
namespace ForeignKey {

// Looks only when neither the index nor the snippets open under the vault's key (when one
// does, the folder is ours): then the index, the snippets and up to `sampledItems` item files
// are checked. Another key it is when two or more files fail authentication and they
// outnumber those that open; one file alone could be plain damage. The answer is the detail
// for the user (English, naming the counts), or nothing. Reads, never changes a file.
std::optional<QString> detect(const Vault& vault, int sampledItems = 16);

} // namespace ForeignKey

} // namespace tessarin
