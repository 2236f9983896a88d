// The names a header needs to declare a document's conversions (toJson/fromJson, encode/decode)
// without the whole JSON library: the library's own forward declarations are enough for values
// passed by reference and returned from functions defined elsewhere. Code that builds, reads or
// inspects values includes "engine/model/json.h".
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace tavo {

class DocumentError;

namespace json {

// A parsed JSON value. Objects keep their keys sorted, which gives the written order.
using Value = nlohmann::json;

class Node;

}  // namespace json

}  // namespace tavo
