#include "tools/lightspecs/detail/HoleFinder.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GeomAbs_SurfaceType.hxx>
#include <TopAbs_Orientation.hxx>
#include <TopAbs_State.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <TopoDS_Shell.hxx>
#include <algorithm>
#include <array>
#include <cmath>
#include <gp_Ax3.hxx>
#include <gp_Cylinder.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>
#include <numbers>

namespace varnex::lightspecs::detail {
namespace {

// Geometric tolerances in millimetres and radians: CAD exports round coordinates, so coaxial walls
// of one hole rarely agree to the last digit.
constexpr double kLength = 1e-3;
constexpr double kAngle = 1e-6;
constexpr int kCoverageSamples = 36;
constexpr int kEndProbes = 8;

// One concave cylindrical face.
struct Wall {
  gp_Ax3 frame;  // the cylinder's own frame, global
  double radius;
  double uMin, uMax;  // angular range in the frame
  gp_Pnt ends[2];     // on the axis, at the wall's two axial ends
};

// Coaxial walls of one radius whose axial extents touch: one hole candidate.
struct Segment {
  gp_Ax3 frame;  // of the first wall; extents are measured along its axis
  double radius;
  double tMin, tMax;
  std::vector<Wall> walls;
};

// The radial vector from the axis to p.
gp_Vec radialOf(const gp_Ax3& frame, const gp_Pnt& p) {
  const gp_Vec d(frame.Direction());
  const gp_Vec fromAxis(frame.Location(), p);
  return fromAxis - d * fromAxis.Dot(d);
}

bool sameAxis(const gp_Ax3& a, const gp_Ax3& b) {
  if (!a.Direction().IsParallel(b.Direction(), kAngle)) return false;
  return radialOf(a, b.Location()).Magnitude() <= kLength;
}

// Whether the walls together close around the axis: every sampled direction lies in some wall's
// angular range (each wall measured in its own frame).
bool closesAround(const Segment& s) {
  const gp_Vec x(s.frame.XDirection()), y(s.frame.YDirection());
  for (int k = 0; k < kCoverageSamples; ++k) {
    const double a = (k + 0.5) * 2.0 * std::numbers::pi / kCoverageSamples;
    const gp_Vec dir = x * std::cos(a) + y * std::sin(a);
    const bool covered = std::any_of(s.walls.begin(), s.walls.end(), [&](const Wall& w) {
      double u =
          std::atan2(dir.Dot(gp_Vec(w.frame.YDirection())), dir.Dot(gp_Vec(w.frame.XDirection())));
      while (u < w.uMin) u += 2.0 * std::numbers::pi;
      while (u >= w.uMin + 2.0 * std::numbers::pi) u -= 2.0 * std::numbers::pi;
      return u <= w.uMax + 1e-9;
    });
    if (!covered) return false;
  }
  return true;
}

// Whether the space just beyond the end at axial position t (stepping outward by `outward`, +1 or
// -1) is outside the body: probed around the wall, just outside its radius, so that a drill point's
// cone or a flat bottom counts as closed and a counterbore's wider void as open.
bool openEnd(BRepClass3d_SolidClassifier& classifier, const Segment& s, double t, double outward) {
  const double step = std::clamp(0.05 * s.radius, 0.005, 0.1);
  const gp_Vec d(s.frame.Direction()), x(s.frame.XDirection()), y(s.frame.YDirection());
  const gp_Pnt centre = s.frame.Location().Translated(d * (t + outward * step));
  int outside = 0;
  for (int k = 0; k < kEndProbes; ++k) {
    const double a = (k + 0.5) * 2.0 * std::numbers::pi / kEndProbes;
    const gp_Pnt p = centre.Translated((x * std::cos(a) + y * std::sin(a)) * (s.radius + step));
    classifier.Perform(p, 1e-7);
    if (classifier.State() == TopAbs_OUT) ++outside;
  }
  return 2 * outside >= kEndProbes;
}

// Tiny components from placements (1e-17 instead of 0) would defeat exact axis tests downstream.
void cleanDirection(double d[3]) {
  for (int i = 0; i < 3; ++i) d[i] = std::abs(d[i]) < 1e-12 ? 0.0 : d[i] + 0.0;
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) d[i] /= n;
}

void setPoint(const gp_Pnt& p, double out[3]) {
  out[0] = p.X() + 0.0, out[1] = p.Y() + 0.0, out[2] = p.Z() + 0.0;
}

// Concave cylindrical faces of a body, in the body's face order.
std::vector<Wall> concaveWalls(const TopoDS_Shape& body) {
  std::vector<Wall> walls;
  for (TopExp_Explorer it(body, TopAbs_FACE); it.More(); it.Next()) {
    const TopoDS_Face& face = TopoDS::Face(it.Current());
    const BRepAdaptor_Surface surface(face);  // the face's placement applied
    if (surface.GetType() != GeomAbs_Cylinder) continue;
    double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    BRepTools::UVBounds(face, u0, u1, v0, v1);
    if (!(u1 > u0) || !(v1 > v0)) continue;
    gp_Pnt p;
    gp_Vec du, dv;
    surface.D1(0.5 * (u0 + u1), 0.5 * (v0 + v1), p, du, dv);
    gp_Vec normal = du.Crossed(dv);
    if (face.Orientation() == TopAbs_REVERSED) normal.Reverse();
    const gp_Cylinder cylinder = surface.Cylinder();
    const gp_Ax3& frame = cylinder.Position();
    // Material outside the cylinder: the outward normal points at the axis.
    if (normal.Dot(radialOf(frame, p)) >= 0.0) continue;
    const gp_Vec d(frame.Direction());
    walls.push_back({frame,
                     cylinder.Radius(),
                     u0,
                     u1,
                     {frame.Location().Translated(d * v0), frame.Location().Translated(d * v1)}});
  }
  return walls;
}

// Groups the walls into segments: same radius, same axis line, touching axial extents.
std::vector<Segment> segmentsOf(const std::vector<Wall>& walls) {
  std::vector<Segment> segments;
  for (const Wall& w : walls) {
    Segment* home = nullptr;
    double t0 = 0, t1 = 0;
    for (Segment& s : segments) {
      if (std::abs(s.radius - w.radius) > kLength || !sameAxis(s.frame, w.frame)) continue;
      const gp_Vec d(s.frame.Direction());
      const double a = gp_Vec(s.frame.Location(), w.ends[0]).Dot(d);
      const double b = gp_Vec(s.frame.Location(), w.ends[1]).Dot(d);
      t0 = std::min(a, b), t1 = std::max(a, b);
      if (t0 <= s.tMax + kLength && t1 >= s.tMin - kLength) {
        home = &s;
        break;
      }
    }
    if (home == nullptr) {
      const gp_Vec d(w.frame.Direction());
      const double a = gp_Vec(w.frame.Location(), w.ends[0]).Dot(d);
      const double b = gp_Vec(w.frame.Location(), w.ends[1]).Dot(d);
      segments.push_back({w.frame, w.radius, std::min(a, b), std::max(a, b), {w}});
      continue;
    }
    home->tMin = std::min(home->tMin, t0);
    home->tMax = std::max(home->tMax, t1);
    home->walls.push_back(w);
  }
  // A wall can bridge two segments made before it: join segments until none touch.
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t i = 0; i < segments.size() && !joined; ++i) {
      for (std::size_t j = i + 1; j < segments.size() && !joined; ++j) {
        Segment& a = segments[i];
        const Segment& b = segments[j];
        if (std::abs(a.radius - b.radius) > kLength || !sameAxis(a.frame, b.frame)) continue;
        const gp_Vec d(a.frame.Direction());
        const gp_Pnt b0 = b.frame.Location().Translated(gp_Vec(b.frame.Direction()) * b.tMin);
        const gp_Pnt b1 = b.frame.Location().Translated(gp_Vec(b.frame.Direction()) * b.tMax);
        const double p = gp_Vec(a.frame.Location(), b0).Dot(d);
        const double q = gp_Vec(a.frame.Location(), b1).Dot(d);
        if (std::min(p, q) > a.tMax + kLength || std::max(p, q) < a.tMin - kLength) continue;
        a.tMin = std::min(a.tMin, std::min(p, q));
        a.tMax = std::max(a.tMax, std::max(p, q));
        a.walls.insert(a.walls.end(), b.walls.begin(), b.walls.end());
        segments.erase(segments.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
      }
    }
  }
  return segments;
}

gp_Pnt pointAt(const Segment& s, double t) {
  return s.frame.Location().Translated(gp_Vec(s.frame.Direction()) * t);
}

// Whether point p is the closed (bottom) end of a wider coaxial segment: a counterbore's step.
bool onWiderStep(const std::vector<Segment>& segments, const std::vector<int>& closedEnd,
                 const Segment& s, const gp_Pnt& p) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& o = segments[i];
    if (closedEnd[i] < 0 || o.radius <= s.radius + kLength || !sameAxis(o.frame, s.frame)) continue;
    const gp_Pnt bottom = pointAt(o, closedEnd[i] == 0 ? o.tMin : o.tMax);
    if (bottom.Distance(p) <= kLength) return true;
  }
  return false;
}

// The holes of one body, appended to search.
void findInBody(const TopoDS_Shape& body, HoleSearch& search) {
  std::vector<Segment> segments = segmentsOf(concaveWalls(body));
  if (segments.empty()) return;
  BRepClass3d_SolidClassifier classifier(body);
  std::vector<std::array<bool, 2>> open(segments.size());
  std::vector<bool> full(segments.size());
  // Per segment: the index of its only closed end (0 = tMin, 1 = tMax), or -1.
  std::vector<int> closedEnd(segments.size(), -1);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    full[i] = s.tMax - s.tMin > kLength && closesAround(s);
    if (!full[i]) continue;
    open[i] = {openEnd(classifier, s, s.tMin, -1.0), openEnd(classifier, s, s.tMax, +1.0)};
    if (open[i][0] != open[i][1]) closedEnd[i] = open[i][0] ? 1 : 0;
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    if (!full[i]) {
      ++search.partialCylinders;
      continue;
    }
    if (!open[i][0] && !open[i][1]) {
      ++search.closedBothEnds;
      continue;
    }
    const gp_Pnt low = pointAt(s, s.tMin), high = pointAt(s, s.tMax);
    FoundHole hole;
    hole.diameter = 2.0 * s.radius;
    hole.depth = s.tMax - s.tMin;
    hole.through = open[i][0] && open[i][1];
    // Entry at the open end; a through hole is entered from a counterbore's step when it has one,
    // otherwise from the side its axis's largest component points away from (drilled "from above").
    bool fromHigh = open[i][1] && !open[i][0];
    if (hole.through) {
      const bool lowStep = onWiderStep(segments, closedEnd, s, low);
      const bool highStep = onWiderStep(segments, closedEnd, s, high);
      if (lowStep != highStep) {
        fromHigh = highStep;
      } else {
        const gp_Dir& d = s.frame.Direction();
        const double c[3] = {d.X(), d.Y(), d.Z()};
        int major = 0;
        for (int k = 1; k < 3; ++k) {
          if (std::abs(c[k]) > std::abs(c[major]) + 1e-9) major = k;
        }
        fromHigh = c[major] > 0.0;  // entering at tMax runs against d: the major component is < 0
      }
    }
    const gp_Pnt entry = fromHigh ? high : low;
    const gp_Vec run = fromHigh ? gp_Vec(high, low) : gp_Vec(low, high);
    setPoint(entry, hole.origin);
    const gp_Dir dir(run);
    hole.direction[0] = dir.X(), hole.direction[1] = dir.Y(), hole.direction[2] = dir.Z();
    cleanDirection(hole.direction);
    search.holes.push_back(hole);
  }
}

}  // namespace

HoleSearch HoleFinder::find(const TopoDS_Shape& shape) {
  HoleSearch search;
  std::vector<TopoDS_Shape> bodies;
  for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next())
    bodies.push_back(it.Current());
  for (TopExp_Explorer it(shape, TopAbs_SHELL, TopAbs_SOLID); it.More(); it.Next()) {
    if (BRep_Tool::IsClosed(it.Current())) bodies.push_back(it.Current());
  }
  TopTools_IndexedMapOfShape inBodies;
  for (const TopoDS_Shape& body : bodies) {
    for (TopExp_Explorer it(body, TopAbs_FACE); it.More(); it.Next()) inBodies.Add(it.Current());
  }
  for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) {
    if (!inBodies.Contains(it.Current())) ++search.looseFaces;
  }
  search.bodies = bodies.size();
  for (const TopoDS_Shape& body : bodies) findInBody(body, search);
  return search;
}

}  // namespace varnex::lightspecs::detail
