#pragma once

#include <string>

namespace varnex::cli::detail {

// Whether text is a PostgreSQL connection URI (postgresql:// or postgres://).
bool isConnectionUri(const std::string& text);
// The password a connection URI or keyword/value string carries ("" when none).
std::string passwordOf(const std::string& connection);
// The connection with its password replaced by "***", for messages.
std::string maskedConnection(const std::string& connection);
// message with every occurrence of the connection's password (and of the connection itself)
// masked, so that no server or library message passed on shows it.
std::string scrubbed(const std::string& message, const std::string& connection);

}  // namespace varnex::cli::detail
