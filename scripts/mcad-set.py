#!/usr/bin/env python3
"""Writes the OpenSCAD sources of the MCAD retrieval set: one folder per class, each a family of
parts of one MCAD module over a fixed sweep of its parameters (shape, not only size, varies
within a class). Deterministic: the same files every run.
  scripts/mcad-set.py OUT     writes OUT/<class>/<name>.scad
"""
import itertools
import pathlib
import sys

CLASSES = {
    "spur_gear": (
        "use <MCAD/involute_gears.scad>",
        [f"gear(number_of_teeth={t}, circular_pitch={cp}, gear_thickness={g}, rim_thickness={g}, "
         f"hub_thickness={g + h}, hub_diameter=15, bore_diameter=5, circles=0);"
         for t, cp, g, h in zip(range(10, 34, 2), itertools.cycle([200, 260, 320]),
                                itertools.cycle([4, 6, 8, 5]), itertools.cycle([0, 4, 6]))],
    ),
    "bevel_gear": (
        "use <MCAD/involute_gears.scad>",
        [f"bevel_gear(number_of_teeth={t}, cone_distance={cd}, face_width={fw}, "
         f"outside_circular_pitch={ocp}, bore_diameter=5, gear_thickness={g});"
         for t, cd, fw, ocp, g in zip(range(9, 33, 2), itertools.cycle([60, 80, 100]),
                                      itertools.cycle([12, 18, 24, 15]),
                                      itertools.cycle([600, 800, 1000]),
                                      itertools.cycle([8, 12, 15]))],
    ),
    "bearing": (
        "use <MCAD/bearing.scad>",
        [f"bearing(model={m});" for m in [603, 604, 605, 606, 607, 608, 609, 623, 624, 625, 626,
                                          627, 628, 629]],
    ),
    "hex_nut": (
        "use <MCAD/metric_fastners.scad>",
        [f"flat_nut({d});" for d in [3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 24]],
    ),
    "cap_bolt": (
        "use <MCAD/metric_fastners.scad>",
        [f"cap_bolt({d}, {n * d});" for d, n in zip([3, 4, 5, 6, 8, 10, 3, 4, 5, 6, 8, 10],
                                                    [3, 3, 3, 3, 3, 3, 6, 6, 6, 6, 6, 6])],
    ),
    "washer": (
        "use <MCAD/metric_fastners.scad>",
        [f"washer({d});" for d in [3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 24]],
    ),
    "lego_brick": (
        "use <MCAD/lego_compatibility.scad>",
        [f"block({w}, {l}, {h}, reinforcement=true);"
         for (w, l), h in itertools.product([(1, 2), (1, 4), (2, 2), (2, 3), (2, 4), (2, 6)],
                                            ["1", "1/3"])],
    ),
    "rounded_box": (
        "use <MCAD/boxes.scad>",
        [f"roundedBox([{x}, {y}, {z}], {r}, {s});"
         for (x, y, z), r, s in zip([(20, 10, 5), (30, 20, 10), (40, 40, 10), (25, 15, 15),
                                     (50, 20, 8), (30, 30, 30), (20, 10, 5), (30, 20, 10),
                                     (40, 40, 10), (25, 15, 15), (50, 20, 8), (30, 30, 30)],
                                    [2, 3, 5, 4, 3, 6, 2, 3, 5, 4, 3, 6],
                                    ["true"] * 6 + ["false"] * 6)],
    ),
    "polygon_prism": (
        "use <MCAD/regular_shapes.scad>",
        [f"linear_extrude(height={h}) regular_polygon({n}, {r});"
         for n, h, r in zip(range(3, 15), itertools.cycle([5, 10, 20]),
                            itertools.cycle([10, 8, 12, 6]))],
    ),
    "tube": (
        "use <MCAD/regular_shapes.scad>",
        [f"cylinder_tube({h}, {r}, {w}, $fn=48);"
         for h, r, w in zip([5, 10, 20, 40, 5, 10, 20, 40, 8, 16, 30, 60],
                            [10, 10, 10, 10, 20, 20, 20, 20, 6, 6, 6, 6],
                            [1, 2, 3, 2, 2, 4, 6, 3, 1, 2, 1, 2])],
    ),
    "teardrop": (
        "use <MCAD/teardrop.scad>",
        [f"teardrop({r}, {l}, 90);" for r, l in zip([3, 3, 3, 5, 5, 5, 8, 8, 8, 12, 12, 12],
                                                    [5, 15, 40, 8, 25, 60, 10, 30, 80, 15, 45, 100])],
    ),
    "star_prism": (
        "use <MCAD/shapes.scad>",
        [f"{kind}({s}, {h});" for kind, (s, h) in itertools.product(
            ["hexagram", "12ptStar"], [(10, 2), (10, 5), (20, 4), (20, 12), (30, 5), (30, 20)])],
    ),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/mcad-set.py OUT")
    out = pathlib.Path(sys.argv[1])
    for label, (header, bodies) in CLASSES.items():
        folder = out / label
        folder.mkdir(parents=True, exist_ok=True)
        for i, body in enumerate(bodies):
            (folder / f"{label}-{i + 1:02d}.scad").write_text(f"{header}\n$fn = $fn ? $fn : 40;\n{body}\n")


if __name__ == "__main__":
    main()
