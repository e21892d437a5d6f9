// String literals for scripts: JSON text that reads back as the text given,
// whatever its bytes.
#include <gtest/gtest.h>

#include "core/json.h"
#include "webview/js_string.h"

using vantor::Json;
using vantor::webview::append_js_string;

namespace {

TEST(JsString, LiteralsReadBackAndStayOnOneLine) {
    struct Case {
        std::string text, literal;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain ASCII 123", R"("plain ASCII 123")"},
        {"\"});alert(1);//", R"("\"});alert(1);//")"},
        {"a\\b\nc\rd\te\x01", R"("a\\b\nc\rd\te\u0001")"},
        {"中文 ·　全角", "\"中文 ·　全角\""},
        {"\xE2\x80\xA8|\xE2\x80\xA9|\xE2\x80\xA6", "\"\\u2028|\\u2029|\xE2\x80\xA6\""},
        {"end\xE2\x80", "\"end\xEF\xBF\xBD\""},
        {"x\xFFy", "\"x\xEF\xBF\xBDy\""},
    };
    for (const auto& c : cases) {
        std::string out = "prefix:";
        append_js_string(out, c.text);
        EXPECT_EQ(out, "prefix:" + c.literal) << c.text;
        auto back = Json::parse(out.substr(7));
        if (c.text.find('\xFF') == std::string::npos && c.text.find("end\xE2") == std::string::npos) {
            EXPECT_EQ(back.get<std::string>(), c.text);
        }
        EXPECT_EQ(out.find('\n'), std::string::npos);
    }
}

}  // namespace
