// Prints how the browser-style URL parser reads each row of its reference table, one JSON
// line per row, for compare.mjs to hold against Node's URL class (which follows the same
// standard). The table is here rather than in the script so that its bytes reach the
// parser exactly as written.
#include <cstdio>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/web_url.hpp"

namespace {

// One case of the table. Rows are filled by position, so a row that needs a later field must spell
// out the ones before it: a refused scheme without a base is written with two nullptr values and
// then true.
struct Row {
  // Printed with the row's result, and named in the error message when the base does not parse.
  const char* label;
  const char* input;
  // Null means the input is parsed on its own. An input that is not absolute, such as "a/b", then
  // has nothing to resolve against.
  const char* base = nullptr;
  // When set, the parsed URL's hostname is then set to this text.
  const char* set_hostname = nullptr;
  // Rows the layer refuses with "url_unsupported" on purpose (other schemes, IDNA hosts);
  // the browser may accept them.
  bool unsupported = false;
};

// A deep path, so that climbing references have folders to leave. By the URL standard "..\..\..\x"
// drops offline, jp and sekai and gives /api/v1/x, since backslashes count as slashes in https
// URLs.
constexpr const char* kStory = "https://velmora.app/api/v1/sekai/jp/offline/event.1";
// Has a path, a query and a fragment, so that the rows show which of them a reference keeps. By
// the URL standard "#g" keeps /a/b/c?q=1, "?y" keeps only the path, "../g" gives /a/g, and the
// empty reference drops just the fragment.
constexpr const char* kDir = "https://velmora.app/a/b/c?q=1#f";

// The order here is the order of the output lines. A hexadecimal escape in a C++ literal takes in
// every hexadecimal digit after it, so the row with a control byte in its path is split into two
// literals: "\x01b" would be the single byte 0x1b, not 0x01 and the letter b. Split new rows the
// same way when a digit or a letter from a to f follows an escape. The inputs are C strings that
// end at the first NUL, so a NUL can be given only in encoded form, as in "a%00b".
const Row kRows[] = {
    // Absolute URLs and their serialisation.
    {"plain", "https://velmora.app/a/b?c=d#e"},
    {"no path", "https://velmora.app"},
    {"scheme and host upper case", "HTTPS://VelMora.APP/Path/X"},
    {"ws and ftp", "WSS://h:443/x"},
    {"ftp default port", "ftp://h:21/x"},
    {"http default port", "http://h:80/"},
    {"https default port", "https://h:443/"},
    {"port with leading zeros", "https://h:0443/"},
    {"other port kept", "https://velmora.app:8443/x"},
    {"port 80 on https kept", "https://h:80/"},
    {"empty port", "https://h:/x"},
    {"largest port", "https://h:65535/"},
    {"port too large", "https://h:65536/"},
    {"port far too large", "https://h:99999999999999999999/"},
    {"port with a letter", "https://h:8a/"},
    {"negative port", "https://h:-1/"},
    {"port without host", "https://:443/"},
    {"leading and trailing controls", " \x01\x1f https://h/a \x1f "},
    {"DEL is not trimmed", "https://h/a\x7f"},
    {"tab and newline removed", "ht\ttps://h\n/a\rb"},
    {"backslashes as slashes", "https:\\\\velmora.app\\a\\b"},
    {"mixed slashes after scheme", "https:/\\/\\velmora.app/x"},
    {"one slash after scheme", "https:/velmora.app/x"},
    {"no slash after scheme", "https:velmora.app/x"},
    {"many slashes", "https:////h/x"},
    // Paths.
    {"dot segments", "https://h/a/./b/../c/."},
    {"double dot at the end", "https://h/a/b/.."},
    {"double dot above the root", "https://h/../../x"},
    {"encoded dots", "https://h/a/%2e%2E/b/%2e/c/.%2e/d"},
    {"half-encoded dots", "https://h/a/b/%2E./c/.%2e"},
    {"three dots are a name", "https://h/.../x"},
    {"encoded dots in a name", "https://h/a%2e%2eb/x"},
    {"non-ASCII path", "https://h/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.png"},
    {"path percent-encode set", "https://h/a b\"<>`{}^|[]'~!$&()*+,;=:@x"},
    {"encoded slash kept", "https://h/a%2Fb/%5c"},
    {"stray percent kept", "https://h/100%/%zz/%4"},
    {"control byte in path",
     "https://h/a\x01"
     "b"},
    // Query and fragment.
    {"query encode set", "https://h/?a b\"'<>`{}^|\xc3\xa9"},
    {"empty query", "https://h/x?"},
    {"empty fragment", "https://h/x#"},
    {"fragment encode set", "https://h/#a b\"<>`{}'\xc3\xa9#"},
    {"question mark in query", "https://h/?a?b/c"},
    {"dots in query are kept", "https://h/a?/../x"},
    // User info.
    {"user and password", "https://user:pass@h/"},
    {"user only", "https://user@h/"},
    {"password only", "https://:pass@h/"},
    {"empty user info", "https://@h/"},
    {"colon in password", "https://a:b:c@h/"},
    {"several at signs", "https://a@b@c/"},
    {"user info encode set", "https://a b;=[]^|\"<>`{}\xc3\xa9:p q:r@h/"},
    {"user info without host", "https://user@/"},
    {"user info and port", "https://u:p@h:8443/"},
    // Hosts.
    {"percent-encoded host", "https://%41%42.com/"},
    {"space in host", "https://a b/"},
    {"encoded space in host", "https://a%20b/"},
    {"angle bracket in host", "https://a<b/"},
    {"caret in host", "https://a^b/"},
    {"pipe in host", "https://a|b/"},
    {"percent in host", "https://a%/"},
    {"encoded NUL in host", "https://a%00b/"},
    {"encoded percent in host", "https://a%25b/"},
    {"invalid UTF-8 after decoding", "https://%ff/"},
    {"empty host", "https:///"},
    {"empty host with path", "https://?x"},
    {"IPv4 dotted", "https://127.0.0.1/"},
    {"IPv4 hexadecimal", "https://0x7f.1/"},
    {"IPv4 one number", "https://2130706433/"},
    {"IPv4 octal", "https://0300.0250.0.01/"},
    {"IPv4 trailing dot", "https://1.2.3.4./"},
    {"IPv4 bare 0x", "https://0x/"},
    {"IPv4 too many parts", "https://1.2.3.4.5/"},
    {"IPv4 part too large", "https://256.0.0.1/"},
    {"IPv4 last part too large", "https://1.2.3.256/"},
    {"IPv4 number too large", "https://4294967296/"},
    {"IPv4 largest number", "https://4294967295/"},
    {"IPv4 invalid octal", "https://09/"},
    {"ends in a number that is not IPv4", "https://a.1/"},
    {"ends in 0x", "https://foo.0x/"},
    {"ends in a name", "https://1.a/"},
    {"not hexadecimal", "https://foo.0xg/"},
    {"IPv6 loopback", "https://[::1]:8443/"},
    {"IPv6 compression", "https://[1:0:0:2:0:0:0:3]/"},
    {"IPv6 first longest run", "https://[1:0:0:2::3:0]/"},
    {"IPv6 upper case", "https://[ABCD::EF01]/"},
    {"IPv6 embedded IPv4", "https://[::ffff:1.2.3.4]/"},
    {"IPv6 all zero", "https://[0:0:0:0:0:0:0:0]/"},
    {"IPv6 leading zero in IPv4", "https://[::1.2.3.04]/"},
    {"IPv6 two compressions", "https://[1::2::3]/"},
    {"IPv6 unclosed", "https://[::1/"},
    {"IPv6 text after bracket", "https://[::1]x/"},
    {"IPv6 zone", "https://[::1%25eth0]/"},
    {"IPv6 future form", "https://[v1.x]/"},
    {"IPv6 percent-encoded", "https://[%3A%3A1]/"},
    // References against a base.
    {"no base for a reference", "a/b"},
    {"empty reference", "", kDir},
    {"fragment only", "#g", kDir},
    {"query only", "?y", kDir},
    {"relative file", "g.png", kDir},
    {"relative with dot segments", "./g/../h", kDir},
    {"parent", "../g", kDir},
    {"above the root", "../../../../g", kDir},
    {"encoded parent", "%2e%2e/g", kDir},
    {"absolute path", "/g?x", kDir},
    {"backslash absolute path", "\\g\\h", kDir},
    {"scheme-relative", "//cn.velmora.app/x", kDir},
    {"scheme-relative with backslashes", "\\\\cn.velmora.app\\x", kDir},
    {"scheme-relative mixed", "/\\cn.velmora.app/x", kDir},
    {"same scheme without slashes", "https:g", kDir},
    {"same scheme with one slash", "https:/g", kDir},
    {"other scheme without slashes", "http:g", kDir},
    {"other special scheme", "wss://h/x", kDir},
    {"reference keeps base user info", "g", "https://u:p@h:8443/a/b"},
    {"scheme-relative drops base user info", "//h2/g", "https://u:p@h:8443/a/b"},
    {"colon in first segment", "a:b", kDir, nullptr, true},
    {"name with dot and colon", "x.y:z", kDir, nullptr, true},
    {"space before colon", "a b:c", kDir},
    {"sekai media by scheme-relative URL", "//cn.velmora.app/api/v1/sekai/jp/media/a.png?x=1#f", kStory},
    {"upper-case product URL with default port", "HTTPS://VELMORA.APP:443/assets/jp/a.png", kStory},
    {"traversal out of a folder", "/assets/jp/%2e%2e/%2E%2e/x", kStory},
    {"backslash traversal", "..\\..\\..\\x", kStory},
    // Hostname replacement.
    {"set hostname", "https://velmora.app/a?b#c", nullptr, "cn.velmora.app"},
    {"set hostname lower-cases", "https://velmora.app/a", nullptr, "CN.Velmora.APP"},
    {"set hostname stops at slash", "https://velmora.app/a", nullptr, "x/y"},
    {"set hostname to IPv4", "https://velmora.app/a", nullptr, "0x7f.1"},
    {"set hostname to IPv6", "https://velmora.app/a", nullptr, "[::1]"},
    {"set hostname with port refused", "https://velmora.app/a", nullptr, "h:8080"},
    {"set hostname with space refused", "https://velmora.app/a", nullptr, "a b"},
    {"set hostname empty refused", "https://velmora.app/a", nullptr, ""},
    {"set hostname keeps port and user", "https://u@velmora.app:8443/a", nullptr, "h"},
    // Refused on purpose; the browser converts or accepts these.
    {"IDNA host", "https://m\xc3\xbcnchen.de/", nullptr, nullptr, true},
    {"IDNA host percent-encoded", "https://m%C3%BCnchen.de/", nullptr, nullptr, true},
    {"punycode host", "https://xn--mnchen-3ya.de/", nullptr, nullptr, true},
    {"punycode label upper case", "https://a.XN--mnchen-3ya.de/", nullptr, nullptr, true},
    {"invalid punycode", "https://xn--a/", nullptr, nullptr, true},
    {"file scheme", "file:///etc/passwd", nullptr, nullptr, true},
    {"data scheme", "data:text/plain,x", nullptr, nullptr, true},
    {"mailto scheme", "mailto:a@b", nullptr, nullptr, true},
    {"javascript scheme", "javascript:alert(1)", kDir, nullptr, true},
};

velmora::Json optional_text(std::optional<std::string_view> text) {
  if (!text) return nullptr;
  return velmora::Json(*text);
}

// Turns a parse result into the object printed under "result". It has two shapes: a refused URL
// gives an object with "error" alone, and a parsed one gives the whole URL and its parts without
// an "error" key.
velmora::Json describe(const velmora::Result<velmora::WebUrl>& url) {
  auto out = velmora::Json::object();
  if (!url) {
    out["error"] = url.error();
    // Must return here, because a failed result holds no URL for the calls below to read.
    return out;
  }
  // The complete text is printed beside the parts, so that a difference in serialisation shows
  // even where the single parts agree.
  out["href"] = url->href();
  out["scheme"] = url->scheme();
  out["username"] = url->username();
  out["password"] = url->password();
  out["host"] = url->host();
  out["port"] = url->port() ? velmora::Json(*url->port()) : velmora::Json(nullptr);
  out["path"] = url->path();
  // Unlike the parts above, the query and the fragment can be missing altogether, so they go
  // through the helper that writes null.
  out["query"] = optional_text(url->query());
  out["fragment"] = optional_text(url->fragment());
  return out;
}

}  // namespace

// Prints the rows in order and returns 0 even when inputs are refused, since a refusal is a result
// like any other. Only a base that does not parse ends the run early, with 1; the lines for
// earlier rows have been written by then.
int main() {
  for (const auto& row : kRows) {
    auto line = velmora::Json::object();
    line["label"] = row.label;
    line["input"] = row.input;
    line["base"] = row.base ? velmora::Json(row.base) : velmora::Json(nullptr);
    // The test is on the pointer, not on the text: the row that sets an empty hostname prints ""
    // here and still makes the call below, while a row without a hostname prints null.
    line["set_hostname"] = row.set_hostname ? velmora::Json(row.set_hostname) : velmora::Json(nullptr);
    // Passed on as it stands. The row is parsed and printed like the others, and whether the
    // refusal agrees with this flag is not checked here.
    line["unsupported"] = row.unsupported;
    // Declared outside the block that fills it, because the parse of the input takes a pointer to
    // it.
    std::optional<velmora::WebUrl> base;
    if (row.base) {
      auto parsed_base = velmora::parse_web_url(row.base);
      if (!parsed_base) {
        // Goes to stderr, so that stdout holds nothing but JSON lines.
        std::fprintf(stderr, "%s: the base does not parse\n", row.label);
        return 1;
      }
      base = std::move(*parsed_base);
    }
    auto url = velmora::parse_web_url(row.input, base ? &*base : nullptr);
    // A hostname can be set only on a URL that parsed. If the input was refused, the line has no
    // "set_error" key and "result" carries the parse error.
    if (row.set_hostname && url) {
      const auto set = url->set_hostname(row.set_hostname);
      // Null here means that the hostname was accepted. The key is absent from rows that set none.
      line["set_error"] = set ? velmora::Json(nullptr) : velmora::Json(set.error());
    }
    line["result"] = describe(url);
    std::fputs((velmora::write_json(line) + "\n").c_str(), stdout);
  }
  return 0;
}
