#pragma once
// The host of an http, https, ws, wss or ftp URL as the WHATWG URL standard reads it: a
// bracketed IPv6 address, an IPv4 address in any of the forms browsers accept ("0x7f.1",
// "2130706433"), or a domain, percent-decoded and lower-cased. The serialised form is what
// a browser shows as the URL's hostname, so two texts that a browser takes for the same
// host give the same text here.
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velmora {

/// Parses `input` (the host text between the authority's "@" and its port, still
/// percent-encoded) and returns its serialisation: "[v6 address]" with the longest run of
/// zero pieces compressed and lower-case hexadecimal, dotted decimal IPv4, or the domain.
///
/// Domains are handled only where the standard's domain-to-ASCII step is plain ASCII
/// lower-casing: a domain that holds a non-ASCII character after percent-decoding, or a
/// label that begins with "xn--", would need the Unicode IDNA mapping, which this layer does
/// not carry; it is refused with "url_unsupported" rather than converted.
///
/// Errors: "url" for every host the standard refuses (empty, a forbidden code point such as
/// space, "%", "<", "^", "|" or a control character after decoding, a malformed IPv6
/// address, a domain ending in a number that is not a valid IPv4 address, an IPv4 part out
/// of range); "url_unsupported" as above.
Result<std::string> parse_web_host(std::string_view input);

}  // namespace velmora
