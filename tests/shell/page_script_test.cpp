#include "app/src/shell/page_script.hpp"

#include <gtest/gtest.h>

#include "framework/src/core/scheme.hpp"

namespace velmora::shell {
namespace {

TEST(PageScript, FillsEveryPlaceholderAtEveryOccurrence) {
  const std::string filled = fill_page_script(
      "o=__ORIGINS__;v='__VERSION__';p='__PLATFORM__';l='__LOCAL__';again=__ORIGINS__|__VERSION__");
  EXPECT_EQ(filled, std::string(R"(o=["https://velmora.app","https://cn.velmora.app"];v='0.4.3';p='linux';l=')") +
                        framework::app_base_url() + R"(';again=["https://velmora.app","https://cn.velmora.app"]|0.4.3)");
  // A value never becomes a placeholder for a later replacement.
  EXPECT_EQ(fill_page_script("__VERSION____PLATFORM__"), "0.4.3linux");
}

}  // namespace
}  // namespace velmora::shell
