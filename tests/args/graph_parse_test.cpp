// Hostile file names in the watermark graph: libavfilter parses the graph the builder wrote and
// every movie and drawtext filter reads back exactly its path; no filter is added or lost.

#include "ArgumentBuilder.h"
#include "FakeEnvironment.h"
#include "OptionText.h"
#include "RealBuildEnvironment.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

using namespace mc;
namespace fs = std::filesystem;

namespace {

// A 2x2 red PNG picture.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72,
    0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x84, 0x19, 0x60, 0x0c, 0x00, 0x47, 0xca, 0x07, 0xf9, 0x67, 0x59,
    0x6e, 0xb7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Searching the children reaches the filter's private options, where filename and textfile live.
// The library allocates the value, so it is copied and freed here. A failed lookup gives a marker
// text that can't match a path.
std::string OptionOf(AVFilterContext* f, const char* name) {
    uint8_t* value = nullptr;
    if (av_opt_get(f, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || !value)
        return "<unset>";
    std::string s(reinterpret_cast<char*>(value));
    av_free(value);
    return s;
}

} // namespace

TEST(EscapeFilterPath, LibavfilterReadsBackHostileNames) {
    const mc::test::TempFolder folder;
    const fs::path& dir = folder.path();
    // Every character the graph or option parser gives a meaning, plus the option text's quote.
    const std::vector<std::string> names = {
        "a,b;c[in]d.png",    "it's [out]; movie=x.png", "back\\slash\\.png",
        "key=value:x=1.png", " quote\"d -y \"pic.png ", "水印 '',;[]\\\\:=.png",
    };
    const std::string textName = "text:'x',[y];z\\=w\".txt ";
    const std::string fontName = "font, 'f';[g]:h=\\.ttc";

    std::vector<WatermarkItem> items;
    std::vector<std::string> picturePaths;
    // The files must really exist, because the movie filter opens its file as soon as the parsed
    // graph creates it.
    for (size_t i = 0; i < names.size(); ++i) {
        const fs::path p = dir / names[i];
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(kPng), sizeof kPng);
        WatermarkItem w;
        w.ImageShow = true;
        w.ImagePath = p.string();
        w.ImageLeft = static_cast<int>(i);
        w.ImageTop = 1;
        items.push_back(w);
        picturePaths.push_back(p.string());
        // The text lands third in the list, so the pictures after it have labels that no longer
        // match their own count.
        if (i == 1) {
            // A text item between the pictures.
            const fs::path t = dir / textName;
            std::ofstream(t) << "水印文字";
            WatermarkItem text;
            text.ImagePath = t.string();
            items.push_back(text);
        }
    }
    RealBuildEnvironment real;
    const std::string realFont = real.DrawTextFontFile();
    ASSERT_FALSE(realFont.empty());
    const fs::path fontLink = dir / fontName;
    // drawtext loads its font while the graph is parsed, so a usable font is needed. The link
    // gives that font a hostile name without copying it.
    fs::create_symlink(realFont, fontLink);
    FakeEnvironment env;
    env.font = fontLink.string();

    ConversionSettings s;
    s.chkWaterMark.checked = true;
    s.chkVertFlip.checked = true;
    SourceFileFacts src;
    src.FileName = (dir / "in.avi").string();
    src.Width = 320;
    src.Height = 240;
    src.VideoBitRate = 1000;
    const engine::TOutputOptions out = OutputOptions(s, src, &items, env, {});

    // The encoder's splitter finds the graph as one argument after "-vf", and nothing else.
    const std::vector<std::string> args = engine::SplitOptionText(out.Options);
    // The graph is compared with itself, so this checks only its position and the arguments around
    // it; its content is left to the parser below. The size test avoids reading past the end when
    // the splitter returns too few arguments.
    const std::vector<std::string> expected = {
        "-b:a",  "128k", "-preset", "ultrafast", "-max_muxing_queue_size",
        "99999", "-b:v", "1000",    "-vf",       args.size() > 9 ? args[9] : "",
        "-sn"};
    // Has to stop the test on failure, since the next step reads args[9].
    ASSERT_EQ(args, expected) << out.Options;
    const std::string graphText = args[9];
    // No backslash stands before the backslash of an escaped quote.
    EXPECT_EQ(out.Options.find("\\\\\""), std::string::npos) << out.Options;

    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterInOut* inputs = nullptr;
    AVFilterInOut* outputs = nullptr;
    // Parsing creates and initialises the filters but doesn't configure the graph, so no
    // conversion filters are inserted and the counts below are exact. Labels left unconnected come
    // back in the two lists.
    const int ret = avfilter_graph_parse_ptr(graph, graphText.c_str(), &inputs, &outputs, nullptr);
    ASSERT_GE(ret, 0) << graphText;

    std::map<std::string, int> counts;
    std::vector<std::string> movies;
    for (unsigned i = 0; i < graph->nb_filters; ++i) {
        AVFilterContext* f = graph->filters[i];
        counts[f->filter->name]++;
        // Filters are met in the order they were created, which lets the movie paths be compared
        // with the list order.
        if (std::string(f->filter->name) == "movie")
            movies.push_back(OptionOf(f, "filename"));
        if (std::string(f->filter->name) == "drawtext") {
            EXPECT_EQ(OptionOf(f, "textfile"), (dir / textName).string());
            EXPECT_EQ(OptionOf(f, "fontfile"), fontLink.string());
        }
    }
    EXPECT_EQ(counts["movie"], 6);
    EXPECT_EQ(counts["overlay"], 6);
    EXPECT_EQ(counts["drawtext"], 1);
    EXPECT_EQ(counts["vflip"], 1);
    // Six movies, six overlays, one drawtext and one vflip make 14. A name that broke out of its
    // option would add a filter or lose one.
    EXPECT_EQ(graph->nb_filters, 14u);
    EXPECT_EQ(movies, picturePaths);
    // Only the graph's own "in" and "out" stay open.
    ASSERT_NE(inputs, nullptr);
    EXPECT_STREQ(inputs->name, "in");
    EXPECT_EQ(inputs->next, nullptr);
    ASSERT_NE(outputs, nullptr);
    EXPECT_STREQ(outputs->name, "out");
    EXPECT_EQ(outputs->next, nullptr);

    // The two lists belong to the caller and aren't released with the graph.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    avfilter_graph_free(&graph);
}
