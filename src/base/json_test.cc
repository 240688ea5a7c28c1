#include "base/json.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace quillo::base {
namespace {

struct inner {
  std::string Name;
};
void decode(JsonReader& r, inner& i) {
  r.text("name", i.Name);
}

struct rec {
  std::string TenantID;
  bool Live = false;
  int32_t Count = 0;
  int64_t Bytes = 0;
  std::vector<std::string> Paths;
  inner In;
  std::vector<inner> Items;
  std::string Settings;
};
void decode(JsonReader& r, rec& x) {
  r.text("tenantId", x.TenantID);
  r.boolean("live", x.Live);
  r.int32("count", x.Count);
  r.i64("bytes", x.Bytes);
  r.texts("paths", x.Paths);
  r.record("in", x.In);
  r.records("items", x.Items);
  r.raw("settings", x.Settings);
}

TEST(Json, OutputEscapesMarkupAndKeepsOrder) {
  Json v = Json::object();
  v["z"] = "<a href=\"x\">&</a>";
  v["a"] = Json::array({1, "\xe2\x80\xa8"});
  EXPECT_EQ(encodeJSON(v),
            R"({"z":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e","a":[1,"\u2028"]})");
  std::ostringstream out;
  ASSERT_TRUE(writeJSON(out, Json{{"k", "v"}}).ok());
  EXPECT_EQ(out.str(), "{\n  \"k\": \"v\"\n}\n");
  // String maps go out in key order; invalid UTF-8 becomes U+FFFD instead of failing.
  EXPECT_EQ(encodeJSON(mapToJSON({{"b", 1}, {"a", "\xff"}})), "{\"a\":\"\xef\xbf\xbd\",\"b\":1}");
}

TEST(Json, MapMembersGivenAsTextTakeTheirPlaceInKeyOrder) {
  JsonMap m{{"live", true}, {"a<b", "x&y"}, {"z", Json::array({1})}};
  EXPECT_EQ(encodeMap(m), encodeJSON(mapToJSON(m)));
  m.text["files"] = R"([{"path":"\u003c"}])";
  m.text["zz"] = "{}";
  EXPECT_EQ(encodeMap(m),
            R"({"a\u003cb":"x\u0026y","files":[{"path":"\u003c"}],"live":true,"z":[1],"zz":{}})");
  EXPECT_EQ(encodeMap(m), encodeJSON(mapToJSON(m)));
  EXPECT_EQ(mapToJSON(m)["files"][0]["path"], "<");
  EXPECT_EQ(encodeMap(JsonMap{}), "{}");
}

// The pieces are the bytes of the encoding, with the text members left where they are.
TEST(Json, MapPiecesAreTheEncodingAroundTheTextMembers) {
  auto joined = [](const MapPieces& p) {
    std::string out;
    for (size_t k = 0; k < p.count(); ++k) out += p.piece(k);
    return out;
  };
  JsonMap first, middle, last, adjacent, none, empty;
  first.text["a"] = "[1]";
  first["b"] = true;
  middle["create"] = false;
  middle.text["files"] = R"([{"path":"\u003c"}])";
  middle["live"] = true;
  last["a"] = "x";
  last.text["z"] = "{}";
  adjacent.text["x"] = "1";
  adjacent.text["y"] = "2";
  adjacent["z"] = Json::array();
  none["k"] = "v";
  for (const JsonMap* m : {&first, &middle, &last, &adjacent, &none, &empty}) {
    MapPieces p = encodeMapPieces(*m);
    ASSERT_EQ(p.own.size(), p.text.size() + 1);
    // encodeMap is made of these pieces: the tree encoder is the reference.
    EXPECT_EQ(joined(p), encodeJSON(mapToJSON(*m)));
    EXPECT_EQ(p.size(), encodeJSON(mapToJSON(*m)).size());
    for (size_t i = 0; i < p.text.size(); ++i) {
      EXPECT_NE(std::find_if(m->text.begin(), m->text.end(),
                             [&](const auto& kv) { return &kv.second == p.text[i]; }),
                m->text.end());  // pointed to, not copied
    }
  }
}

TEST(Json, LenientReading) {
  rec x;
  Error e = decodeJSON(R"({"TENANTID":"t","live":true,"Count":3,"bytes":"12345678901234",
      "paths":["a",null],"in":{"name":"n"},"items":[{"name":"1"},{"name":"2"}],
      "settings":{"spa":true},"unknown":{"x":1}})",
                       x);
  ASSERT_TRUE(e.ok()) << e.text();
  EXPECT_EQ(x.TenantID, "t");
  EXPECT_TRUE(x.Live);
  EXPECT_EQ(x.Count, 3);
  EXPECT_EQ(x.Bytes, 12345678901234);
  EXPECT_EQ(x.Paths, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(x.In.Name, "n");
  ASSERT_EQ(x.Items.size(), 2u);
  EXPECT_EQ(x.Settings, R"({"spa":true})");

  // An exact name wins over one that differs in case.
  rec y;
  ASSERT_TRUE(decodeJSON(R"({"TenantId":"fold","tenantId":"exact"})", y).ok());
  EXPECT_EQ(y.TenantID, "exact");

  // Null leaves fields as they were, and so does an answer that is null as a whole.
  rec z;
  z.TenantID = "keep";
  ASSERT_TRUE(decodeJSON(R"({"tenantId":null,"paths":null})", z).ok());
  EXPECT_EQ(z.TenantID, "keep");
  ASSERT_TRUE(decodeJSON("null", z).ok());
}

TEST(Json, DecodingFailures) {
  for (const char* bad : {"", "  ", "{", "[1]", R"({"live":"yes"})", R"({"count":1.5})",
                          R"({"count":4294967296})", R"({"bytes":null})", R"({"bytes":"12x"})",
                          R"({"paths":"a"})", R"({"in":[]})", R"({"items":[1]})"}) {
    rec x;
    EXPECT_FALSE(decodeJSON(bad, x).ok()) << bad;
  }
}

TEST(Json, I64) {
  struct Case {
    Json in;
    std::optional<int64_t> want;
  } cases[] = {
      {Json(42), 42},
      {Json("42"), 42},
      {Json("-7"), -7},
      {Json("\"9\""), 9},
      {Json("9223372036854775807"), INT64_MAX},
      {Json("9223372036854775808"), std::nullopt},
      {Json(""), std::nullopt},
      {Json(" 1"), std::nullopt},
      {Json(1.5), std::nullopt},
      {Json(nullptr), std::nullopt},
      {Json(true), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = readI64(c.in);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.in.dump();
    if (got && c.want) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

std::string nested(int levels, std::string_view open = "[", std::string_view close = "]") {
  std::string s;
  for (int i = 0; i < levels; ++i) s += open;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

TEST(Json, NestingDepthLimit) {
  struct Case {
    std::string text;
    bool refused;
  } cases[] = {
      {nested(kMaxJSONDepth), false},
      {nested(kMaxJSONDepth + 1), true},
      {nested(65000), true},
      {nested(65000, "{\"a\":", "}"), true},
      {"[" + nested(200) + "," + nested(200) + "]",
       false},  // depth is the deepest path, not the sum
      // Brackets inside strings, escaped quotes included, are text.
      {"[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]", false},
      {"{\"k\\\\\":" + nested(kMaxJSONDepth) + "}",
       true},  // an escaped backslash leaves the next quote closing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(nestsDeeper(c.text), c.refused);
    auto got = parseJSON(c.text);
    if (c.refused) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(),
                "invalid JSON: arrays and objects nested more than 256 levels deep");
    }
    EXPECT_EQ(parseOrDiscard<Json>(c.text).is_discarded(), c.refused);
    EXPECT_EQ(parseOrDiscard<nlohmann::json>(c.text).is_discarded(), c.refused);
  }
  rec x;
  EXPECT_FALSE(decodeJSON("{\"items\":" + nested(65000) + "}", x).ok());
}

// The test of eight bytes at once against the definition, one byte at a time: every byte value
// at every place of strings from 1 to 17 bytes long, the rest plain or the largest plain byte.
TEST(JsonString, PlainTestAgreesWithTheDefinition) {
  auto plain = [](unsigned char c) {
    return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  };
  for (char fill : {'a', '~'}) {
    for (size_t len = 1; len <= 17; ++len) {
      for (size_t at = 0; at < len; ++at) {
        for (int c = 0; c < 256; ++c) {
          std::string s(len, fill);
          s[at] = static_cast<char>(c);
          ASSERT_EQ(isPlainJSONString(s), plain(static_cast<unsigned char>(c)))
              << "byte " << c << " at " << at << " of " << len;
        }
      }
    }
  }
  EXPECT_TRUE(isPlainJSONString(""));
}

}  // namespace
}  // namespace quillo::base
