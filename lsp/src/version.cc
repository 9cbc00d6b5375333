/*
 * Returns the generated version line, product name then version.
 */
#include "lsp/src/version.h"

namespace lsp {

std::string_view version_line() { return VERSION_LINE; }

}  // namespace lsp
