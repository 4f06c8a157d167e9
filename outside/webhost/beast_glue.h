#pragma once
// Where Beast's parser meets RequestHead. Included only by the host's own .cpp
// files, never by a header that others include.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include "outside/webhost/request.h"

namespace quellon::webhost {

// The head of what the parser read (path, query etc. are filled by checkHead);
// headerBytes are the bytes the parser took for it, up to the empty line.
RequestHead headFromParsed(const boost::beast::http::request_header<>& h, std::string_view headerBytes);

// The answer to a reading error of the parser.
Rejection rejectionForParseError(const boost::beast::error_code& ec);

}  // namespace quellon::webhost
