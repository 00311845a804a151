// "-G": the colour graphics kept by use and size, as both programs read the
// option, and which pictures a choice keeps.
#include <gtest/gtest.h>

#include <optional>

#include "plan/choices.h"
#include "text/picture_survey.h"

namespace trimbook {
namespace {

TEST(GraphicsChoice, ItemsAreReadOrRefused) {
  struct Case {
    const char* text;
    std::optional<GraphicsChoice> choice;
  };
  const Case cases[] = {
      {"i", GraphicsChoice{true, true, 0, 0, 0}},
      {"I", GraphicsChoice{true, true, 0, 0, 0}},
      {"4096", GraphicsChoice{true, false, 4096, 0, 0}},
      {"64x48", GraphicsChoice{true, false, 0, 64, 48}},
      {"i,64X48,99999999", GraphicsChoice{true, true, 99999999, 64, 48}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"100000000", std::nullopt},
      {"64x", std::nullopt},
      {"x48", std::nullopt},
      {"i,", std::nullopt},
      {",i", std::nullopt},
      {"j", std::nullopt},
      {"12k", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    GraphicsChoice choice;
    ASSERT_EQ(parse_graphics_choice(c.text, &choice), c.choice.has_value());
    if (!c.choice) continue;
    EXPECT_EQ(choice.chosen, c.choice->chosen);
    EXPECT_EQ(choice.in_line, c.choice->in_line);
    EXPECT_EQ(choice.max_bytes, c.choice->max_bytes);
    EXPECT_EQ(choice.max_width, c.choice->max_width);
    EXPECT_EQ(choice.max_height, c.choice->max_height);
  }
}

// A picture stays when it is drawn in line and "i" is given, or when it
// is within a bound; a picture whose header gives no size in pixels is
// within no pixel bound.
TEST(GraphicsChoice, KeepsByUseOrByEitherBound) {
  auto picture = [](uint32_t bytes, uint32_t width, uint32_t height,
                    uint32_t in_line) {
    SurveyedPicture p{1, 0, bytes};
    p.width = width;
    p.height = height;
    p.in_line_references = in_line;
    p.figure_references = in_line == 0 ? 1 : 0;
    return p;
  };
  GraphicsChoice in_line{true, true, 0, 0, 0};
  GraphicsChoice small{true, false, 1000, 32, 32};
  EXPECT_TRUE(keeps_picture(in_line, picture(50000, 900, 900, 1)));
  EXPECT_FALSE(keeps_picture(in_line, picture(10, 1, 1, 0)));
  EXPECT_TRUE(keeps_picture(small, picture(1000, 900, 900, 0)));
  EXPECT_TRUE(keeps_picture(small, picture(5000, 32, 32, 0)));
  EXPECT_FALSE(keeps_picture(small, picture(5000, 33, 32, 0)));
  EXPECT_FALSE(keeps_picture(small, picture(5000, 0, 0, 0)));
  EXPECT_FALSE(keeps_picture(small, picture(1001, 32, 33, 1)));
}

}  // namespace
}  // namespace trimbook
