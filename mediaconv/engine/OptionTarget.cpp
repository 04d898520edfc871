// -target: the expansion of the ffmpeg program. Plain targets take their norm (PAL or NTSC) from
// the source's frame rate. Program options of the expansion are applied like options of the
// text (a later option of the text wins); codec and format defaults do not replace what the
// text gave earlier.

#include "OptionParserContext.h"

#include <cmath>
#include <cstdio>

namespace mc::engine::optparse {

// -target: the expansion of the ffmpeg program. Plain targets take their norm from the source's
// frame rate.
bool ApplyTarget(Context& c, const Invocation& inv) {
    enum Norm { PAL, NTSC, FILM, UNKNOWN } norm = UNKNOWN;
    std::string t = inv.value;
    if (t.rfind("pal-", 0) == 0) {
        norm = PAL;
        t = t.substr(4);
    } else if (t.rfind("ntsc-", 0) == 0) {
        norm = NTSC;
        t = t.substr(5);
    } else if (t.rfind("film-", 0) == 0) {
        norm = FILM;
        t = t.substr(5);
    }
    const bool known = t == "vcd" || t == "svcd" || t == "dvd" || t.rfind("dv", 0) == 0;
    if (!known)
        return c.badValue(inv, "unknown target (use vcd, svcd, dvd, dv or dv50, optionally "
                               "with pal-, ntsc- or film-)");
    if (norm == UNKNOWN) {
        const SourceFacts& s = c.src;
        const double fps = s.hasVideo && s.frameRateNum > 0 && s.frameRateDen > 0
                               ? double(s.frameRateNum) / s.frameRateDen
                               : 0;
        auto near = [fps](double r) { return std::fabs(fps - r) < 0.005; };
        if (near(25) || near(50))
            norm = PAL;
        else if (near(30000.0 / 1001) || near(60000.0 / 1001) || near(24000.0 / 1001))
            norm = NTSC;
        if (norm == UNKNOWN) {
            char rate[32];
            snprintf(rate, sizeof rate, "%.3f", fps);
            return c.fail("Could not determine the norm (PAL/NTSC) for '-target " + inv.value +
                          "': " +
                          (fps > 0 ? "the source's frame rate of " + std::string(rate) +
                                         " fps is neither 25 or 50 (PAL) nor 29.97, 59.94 or "
                                         "23.976 (NTSC)"
                                   : std::string("the source has no video frame rate")) +
                          "; use pal-" + t + ", ntsc-" + t + " or film-" + t);
        }
        c.notes().push_back(std::string("Assuming ") + (norm == PAL ? "PAL" : "NTSC") +
                            " for target " + t + " (source frame rate)");
    }
    static const char* const frameRates[] = {"25", "30000/1001", "24000/1001"};
    c.out->target = inv.value;

    // Program options: applied like options of the text, later ones win.
    auto set = [&](const char* name, const std::string& value) {
        return ApplyOption(c, name, &value);
    };
    // Codec and format defaults: they do not replace what the text gave earlier.
    auto def = [&](const char* name, const std::string& value) {
        if (c.givenCodecKeys.count(name))
            return true;
        c.inTarget = true;
        bool ok = ApplyOption(c, name, &value);
        c.inTarget = false;
        return ok;
    };
    const bool pal = norm == PAL;
    bool ok = true;
    if (t == "vcd") {
        ok = set("c:v", "mpeg1video") && set("c:a", "mp2") && set("f", "vcd") &&
             set("s", pal ? "352x288" : "352x240") && set("r", frameRates[norm]) &&
             def("g", pal ? "15" : "18") && def("b:v", "1150000") && def("maxrate:v", "1150000") &&
             def("minrate:v", "1150000") && def("bufsize:v", "327680") && def("b:a", "224000") &&
             set("ar", "44100") && set("ac", "2") && def("packetsize", "2324") &&
             def("muxrate", "1411200");
        // The first packs of a VCD hold padding: the time stamps start at 0.44 s.
        c.out->muxPreload = (36000 + 3 * 1200) / 90000.0;
    } else if (t == "svcd") {
        ok = set("c:v", "mpeg2video") && set("c:a", "mp2") && set("f", "svcd") &&
             set("s", pal ? "480x576" : "480x480") && set("r", frameRates[norm]) &&
             set("pix_fmt", "yuv420p") && def("g", pal ? "15" : "18") && def("b:v", "2040000") &&
             def("maxrate:v", "2516000") && def("minrate:v", "0") && def("bufsize:v", "1835008") &&
             def("scan_offset", "1") && def("b:a", "224000") && set("ar", "44100") &&
             def("packetsize", "2324");
    } else if (t == "dvd") {
        ok = set("c:v", "mpeg2video") && set("c:a", "ac3") && set("f", "dvd") &&
             set("s", pal ? "720x576" : "720x480") && set("r", frameRates[norm]) &&
             set("pix_fmt", "yuv420p") && def("g", pal ? "15" : "18") && def("b:v", "6000000") &&
             def("maxrate:v", "9000000") && def("minrate:v", "0") && def("bufsize:v", "1835008") &&
             def("packetsize", "2048") && def("muxrate", "10080000") && def("b:a", "448000") &&
             set("ar", "48000");
    } else { // dv, dv50
        ok = set("f", "dv") && set("s", pal ? "720x576" : "720x480") &&
             set("pix_fmt", t.rfind("dv50", 0) == 0 ? "yuv422p"
                            : pal                   ? "yuv420p"
                                                    : "yuv411p") &&
             set("r", frameRates[norm]) && set("ar", "48000") && set("ac", "2");
    }
    if (ok)
        c.notes().push_back("-target " + inv.value + " expanded to the settings of that target");
    return ok;
}

} // namespace mc::engine::optparse
