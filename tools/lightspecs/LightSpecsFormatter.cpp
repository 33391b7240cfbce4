/*
 * Writes one described part either as an aligned text table or as a single JSON line. Both forms
 * walk the same result: a failed part gives little more than its error, otherwise the source,
 * holes, kinds, boxes, transformation and sections follow. Lengths and coordinates go through one
 * rounding helper first, while the section values are printed as the texts already made when the
 * part was described.
 */
#include "tools/lightspecs/LightSpecsFormatter.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "lightspecs/PLMHoleSpec.h"
#include "platform/math/TAVMathTransformation.h"
#include "platform/scene/TAV3DCuboidRep.h"

namespace varnex::lightspecs {
namespace {

using Json = nlohmann::ordered_json;

// Rounded so that noise below a nanometre's thousandth neither shows nor changes between runs;
// -0 becomes 0.
double clean(double v) {
  // NaN and infinity are passed on unrounded: the table shows them as text, and the JSON library
  // writes them as null.
  if (!std::isfinite(v)) return v;
  // For example, -0.0000002 scales to -0.2 and rounds to -0; adding 0.0 then makes it plain 0.
  return std::round(v * 1e6) / 1e6 + 0.0;
}

std::string fixed(double v) {
  char text[64];
  // A number too long for the buffer is cut at 63 characters rather than written past its end.
  std::snprintf(text, sizeof text, "%.4f", clean(v));
  return text;
}

std::string triple(double x, double y, double z) {
  // Appended piece by piece: GCC 12 at -O3 misreads a chain of temporaries as overlapping copies.
  std::string out = "(";
  out += fixed(x);
  out += ", ";
  out += fixed(y);
  out += ", ";
  out += fixed(z);
  out += ")";
  return out;
}

Json jsonTriple(double x, double y, double z) {
  return Json::array({clean(x), clean(y), clean(z)});
}

std::string kindLabel(const HoleKind& kind) {
  // A temporary record that carries only the diameter, so that the label is worded by the hole
  // record's own formatter.
  PLMHoleSpec label;
  label.diameter = kind.diameter;
  TAVUnicodeString text;
  label.getFormattedRadius(text);
  std::string out = text.ToUtf8();
  out += kind.through ? " through" : " blind, " + fixed(kind.depth) + " deep";
  return out;
}

struct Section {
  const char* name;
  TAV3DCuboidRep* cuboid;
};

// The cuboid pointers are borrowed from the part, so they must not outlive it, and a null one
// means the section has no cuboid. Index a here belongs to entry a + 1 of sectionKeys and
// sectionValues.
void sectionsOf(PartLightSpecsResult& part, Section out[3]) {
  OPSectionConfig* sections = part.specs.getSectionConfig();
  out[0] = {"Ox", sections->getSectionOx()};
  out[1] = {"Oy", sections->getSectionOy()};
  out[2] = {"Oz", sections->getSectionOz()};
}

}  // namespace

std::string LightSpecsFormatter::table(const std::string& file, PartLightSpecsResult& part) {
  std::string out = file + "\n";
  // The other fields may be unset or half filled after an error, so nothing else is read.
  if (!part.ok()) return out + "  error        " + part.error + "\n";
  auto line = [&](const std::string& key, const std::string& value) {
    out += "  " + key;
    // Values start 13 columns after the indent: "source" gets 7 spaces, and a key of 13 characters
    // or more still gets one.
    out.append(key.size() < 13 ? 13 - key.size() : 1, ' ');
    out += value + "\n";
  };
  line("source", part.brep ? "B-rep" : "mesh (holes not looked for)");
  TAVListValPLMHoleSpec& holes = *part.holes.config.getHoleList();
  // Adds up instances, not records: two coincident bodies with the same four holes give "8 at 4
  // positions".
  int total = 0;
  for (const HoleKind& kind : part.holes.kinds) total += kind.count;
  line("holes", part.brep
                    ? std::to_string(total) + " at " + std::to_string(holes.Size()) + " positions"
                    : "not looked for (no B-rep)");
  for (const HoleKind& kind : part.holes.kinds) {
    // The empty key becomes 13 spaces, which lines the kinds up under the value of the "holes"
    // line.
    line("", std::to_string(kind.count) + " x " + kindLabel(kind));
  }
  for (int p = 1; p <= holes.Size(); ++p) {
    PLMHoleSpec& h = holes[p];
    line("hole " + std::to_string(p),
         "diameter " + fixed(h.diameter) + " depth " + fixed(h.depth) +
             (part.holes.through[static_cast<std::size_t>(p - 1)] ? " through" : " blind") +
             " origin " + triple(h.origin.GetX(), h.origin.GetY(), h.origin.GetZ()) +
             " direction " + triple(h.direction.GetX(), h.direction.GetY(), h.direction.GetZ()) +
             " instances " + std::to_string(h.getNumberOfInstanceCount()));
  }
  TAVMathBox box;
  part.specs.getBB(box);
  auto boxText = [&](const TAVMathBox& b) {
    const TAVMathPoint lo = b.GetLow(), hi = b.GetHigh();
    std::string text = triple(lo.GetX(), lo.GetY(), lo.GetZ());
    text += " to ";
    text += triple(hi.GetX(), hi.GetY(), hi.GetZ());
    return text;
  };
  line("box", boxText(box));
  // holeBox means something only when the flag is set, so the flag is tested first.
  line("hole box", part.hasHoleBox ? boxText(part.holeBox) : "none");
  TAVMathTransformation matrix;
  part.specs.getRepostionMatrix(matrix);
  line("reposition", matrix.IsIdentity() ? "identity (not re-posed)" : "moved");
  Section sections[3];
  sectionsOf(part, sections);
  for (int a = 0; a < 3; ++a) {
    const TAV3DCuboidRep* c = sections[a].cuboid;
    // Already formatted, such as "x=12.5000", so the rounding helper is not applied again.
    std::string value = part.sectionValues[a + 1].ToUtf8();
    if (c == nullptr) {
      value += " none";
    } else {
      const auto& k = c->GetCorner();
      value += " corner ";
      value += triple(k.GetX(), k.GetY(), k.GetZ());
      value += " edges";
      for (const auto* e : {&c->GetEdgeX(), &c->GetEdgeY(), &c->GetEdgeZ()}) {
        value += " ";
        value += triple(e->GetX(), e->GetY(), e->GetZ());
      }
    }
    line(std::string("section ") + sections[a].name, value);
  }
  return out;
}

std::string LightSpecsFormatter::jsonLine(const std::string& file, PartLightSpecsResult& part) {
  // The ordered JSON type keeps keys in the order they are first assigned, so moving an assignment
  // below changes the output line.
  Json j;
  j["file"] = file;
  j["result"] = part.ok() ? "ok" : "error";
  if (!part.ok()) {
    j["error"] = part.error;
  } else {
    j["source"] = part.brep ? "brep" : "mesh";
    Json holes = Json::array();
    TAVListValPLMHoleSpec& list = *part.holes.config.getHoleList();
    for (int p = 1; p <= list.Size(); ++p) {
      PLMHoleSpec& h = list[p];
      // Every inner pair starts with a string, so the nested braces build an object, not an array.
      // The cast on "through" turns the proxy that vector<bool> returns into a real bool.
      holes.push_back(
          {{"origin", jsonTriple(h.origin.GetX(), h.origin.GetY(), h.origin.GetZ())},
           {"direction", jsonTriple(h.direction.GetX(), h.direction.GetY(), h.direction.GetZ())},
           {"diameter", clean(h.diameter)},
           {"depth", clean(h.depth)},
           {"through", static_cast<bool>(part.holes.through[std::size_t(p - 1)])},
           {"instances", h.getNumberOfInstanceCount()}});
    }
    j["holes"] = std::move(holes);
    Json kinds = Json::array();
    for (const HoleKind& k : part.holes.kinds) {
      Json kind = {{"diameter", clean(k.diameter)}, {"through", k.through}};
      // A through kind has no "depth" key at all, unlike the hole records above, which give their
      // depth in both cases.
      if (!k.through) kind["depth"] = clean(k.depth);
      kind["count"] = k.count;
      kinds.push_back(std::move(kind));
    }
    j["hole_kinds"] = std::move(kinds);
    auto boxJson = [](const TAVMathBox& b) {
      const TAVMathPoint lo = b.GetLow(), hi = b.GetHigh();
      return Json{{"low", jsonTriple(lo.GetX(), lo.GetY(), lo.GetZ())},
                  {"high", jsonTriple(hi.GetX(), hi.GetY(), hi.GetZ())}};
    };
    // The key is written even without holes, with null as its value, so readers can count on
    // finding it.
    j["hole_box"] = part.hasHoleBox ? boxJson(part.holeBox) : Json(nullptr);
    TAVMathBox box;
    part.specs.getBB(box);
    j["bounding_box"] = boxJson(box);
    TAVMathTransformation matrix;
    part.specs.getRepostionMatrix(matrix);
    Json rows = Json::array();
    // The nine entries go out as one flat array, in the order GetMatrix holds them.
    for (int i = 0; i < 9; ++i) rows.push_back(clean(matrix.GetMatrix()[i]));
    const TAVMathVector t = matrix.GetTranslation();
    j["reposition"] = {{"matrix", std::move(rows)},
                       {"translation", jsonTriple(t.GetX(), t.GetY(), t.GetZ())}};
    Section sections[3];
    sectionsOf(part, sections);
    Json out;
    for (int a = 0; a < 3; ++a) {
      Json s = {{"key", part.sectionKeys[a + 1].ToUtf8()},
                {"value", part.sectionValues[a + 1].ToUtf8()}};
      // Without a cuboid the section still has its key and value, but neither "corner" nor
      // "edges".
      if (const TAV3DCuboidRep* c = sections[a].cuboid) {
        const auto& k = c->GetCorner();
        s["corner"] = jsonTriple(k.GetX(), k.GetY(), k.GetZ());
        Json edges = Json::array();
        for (const auto* e : {&c->GetEdgeX(), &c->GetEdgeY(), &c->GetEdgeZ()}) {
          edges.push_back(jsonTriple(e->GetX(), e->GetY(), e->GetZ()));
        }
        s["edges"] = std::move(edges);
      }
      out[sections[a].name] = std::move(s);
    }
    j["sections"] = std::move(out);
  }
  if (!part.warnings.empty()) j["warnings"] = part.warnings;
  // An indent of -1 puts everything on one line, and line breaks inside strings are escaped, so
  // one part is one line. Bytes that are not valid UTF-8, as a file name may hold, are replaced;
  // the default handler would throw.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace varnex::lightspecs
