# The module against the runner: the same scene gives the same bytes, and the
# module's other views of a world agree with its CSV.
import threading

import numpy as np
import pytest

import contextsteer

# Frames are few where the reference step is dear (crowd: about 65 ms a
# frame on it); the comparison is bit for bit, so a difference shows at once.
SCENES = [
    pytest.param(("--table", "crowd"), lambda: contextsteer.Scene.table("crowd"), 40, id="crowd"),
    *[pytest.param(("--family", seed), lambda seed=seed: contextsteer.Scene.family(seed), 30, id=f"family-{seed}")
      for seed in (1, 2, 3, 4)],
    pytest.param(("--family", 5, "--spread"), lambda: contextsteer.Scene.family(5, spread=True), 30,
                 id="family-spread-5"),
    # A file without constants: the runner reads ./ai_data.xml, the module the
    # shipped one, which is the same file.
    pytest.param(("scenes/walls.scene",), lambda: contextsteer.Scene.load(contextsteer.ROOT + "/scenes/walls.scene"),
                 120, id="walls-file"),
]


@pytest.mark.parametrize("reference", [False, True], ids=["batched", "reference"])
@pytest.mark.parametrize("source,make,frames", SCENES)
def test_scene_run_gives_the_runners_csv(sim, source, make, frames, reference):
    path = ["--reference"] if reference else []
    expected = sim("--frames", frames, *path, *source)
    world = make().run(frames=frames, reference=reference)
    assert world.frames == frames
    assert world.csv() == expected


def test_overridden_constants_give_the_runners_set(sim):
    expected = sim("--frames", 200, "--set", "DANGER_TOLERANCE=0.15", "--set", "OBSTACLE_MAX_DISTANCE=90.5",
                   "scenes/walls.scene")
    scene = contextsteer.Scene.load(contextsteer.ROOT + "/scenes/walls.scene")
    world = scene.run(frames=200, constants={"DANGER_TOLERANCE": 0.15, "OBSTACLE_MAX_DISTANCE": 90.5})
    assert world.csv() == expected
    # The defaults run otherwise: the override did change the run.
    assert scene.run(frames=200).csv() != expected


def test_scene_frames_line_and_trailing_actions(sim, tmp_path):
    # A saved session whose last actions came after its last update ("at
    # N+1"): both count them into the CSV of frame N.
    path = tmp_path / "paused.scene"
    path.write_text("frames 20\ninterest 600 300\nunits 500 300 4\nat 21 units 100 100 3\nat 21 erase 500 300 UNITS\n")
    expected = sim(str(path))
    world = contextsteer.Scene.load(str(path)).run()
    assert world.frames == 20
    assert world.csv() == expected


def _parse_csv(text):
    rows = np.array([line.split(",") for line in text.splitlines()[1:]], dtype=object)
    return rows


@pytest.fixture(scope="module")
def family_world():
    return contextsteer.Scene.family(6).run(frames=45)


def test_arrays_agree_with_csv(family_world):
    rows = _parse_csv(family_world.csv())
    assert len(family_world) == len(rows) > 0
    np.testing.assert_array_equal(family_world.ids(), rows[:, 1].astype(np.uint32))
    # %.9g reads back to the very float.
    np.testing.assert_array_equal(family_world.positions(), rows[:, 2:4].astype(np.float64).astype(np.float32))
    np.testing.assert_array_equal(family_world.facings(), rows[:, 4].astype(np.float64).astype(np.float32))
    np.testing.assert_array_equal(family_world.velocities(), rows[:, 5:7].astype(np.float64).astype(np.float32))
    assert set(rows[:, 0]) == {"45"}


def test_ids_follow_the_csv_order_after_erasing():
    # Erasing from the middle leaves gaps in the ids; the arrays keep the
    # ascending order the CSV has.
    world = contextsteer.World()
    world.place_units(100, 100, 3)
    world.place_units(400, 400, 3)
    world.place_units(700, 100, 3)
    world.step(1)  # the erase finds units where their last update left them
    world.erase(400, 400, "UNITS")
    world.place_interest(600, 300)
    world.step(4)
    rows = _parse_csv(world.csv())
    assert list(world.ids()) == [1, 2, 3, 7, 8, 9] == [int(i) for i in rows[:, 1]]
    np.testing.assert_array_equal(world.positions(), rows[:, 2:4].astype(np.float64).astype(np.float32))


def test_a_world_built_by_commands_equals_the_same_scene_file(sim, tmp_path):
    commands = [("interest", 900, 350), ("obstacle", 500, 300), ("obstacle", 500, 340), ("units", 200, 330, 40),
                ("units", 250, 100, 7)]
    scene = tmp_path / "built.scene"
    scene.write_text("".join(" ".join(map(str, c)) + "\n" for c in commands))
    expected = sim("--frames", 90, str(scene))
    world = contextsteer.World()
    for kind, *args in commands:
        {"interest": world.place_interest, "obstacle": world.place_obstacle, "units": world.place_units}[kind](*args)
    world.step(90)
    assert world.csv() == expected


def test_two_worlds_on_two_threads_each_equal_their_lone_runs():
    scenes = [contextsteer.Scene.table("crowd"), contextsteer.Scene.family(3)]
    lone = [scene.run(frames=30, threads=1).csv() for scene in scenes]
    results = [None, None]
    start = threading.Barrier(2)

    def run(index):
        start.wait()
        results[index] = scenes[index].run(frames=30, threads=1).csv()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == lone


def test_worlds_stepping_on_threads_each_equal_their_lone_runs():
    def build(seed):
        world = contextsteer.World(threads=1, constants={"DANGER_TOLERANCE": 0.2 + 0.1 * seed})
        rng = np.random.default_rng(seed)
        for x, y in rng.uniform((0, 0), (1200, 700), (20, 2)):
            world.place_obstacle(x, y)
        for x, y in rng.uniform((0, 0), (1200, 700), (5, 2)):
            world.place_interest(x, y)
        for x, y in rng.uniform((0, 0), (1200, 700), (300, 2)):
            world.place_units(x, y, 2)
        return world

    lone = []
    for seed in (1, 2):
        world = build(seed)
        world.step(60)
        lone.append(world.csv())
    worlds = [build(1), build(2)]
    start = threading.Barrier(2)

    def step(world):
        start.wait()
        for _ in range(6):
            world.step(10)

    threads = [threading.Thread(target=step, args=(w,)) for w in worlds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [w.csv() for w in worlds] == lone


@pytest.mark.parametrize("source,make,frames,sets", [
    (("--table", "crowd"), lambda: contextsteer.Scene.table("crowd"), 120, {}),
    (("--family", 3), lambda: contextsteer.Scene.family(3), 120, {}),
    (("scenes/walls.scene",), lambda: contextsteer.Scene.load(contextsteer.ROOT + "/scenes/walls.scene"), 600, {}),
    (("scenes/walls.scene",), lambda: contextsteer.Scene.load(contextsteer.ROOT + "/scenes/walls.scene"), 600,
     {"DANGER_TOLERANCE": 0.1, "OBSTACLE_MAX_DISTANCE": 250}),
], ids=["crowd", "family-3", "walls", "walls-set"])
def test_metrics_equal_the_runners(sim, source, make, frames, sets):
    args = [a for name, value in sets.items() for a in ("--set", f"{name}={value}")]
    header, row = sim("--metrics", "--frames", frames, *args, *source).splitlines()
    cells = dict(zip(header.split(","), row.split(",")))
    got = make().metrics(frames=frames, constants=sets or None)
    for name in sets:
        assert float(cells.pop(name)) == pytest.approx(sets[name])
    assert list(got) == list(cells)
    # steps_per_s is a timing; every other column is the run's outcome.
    del got["steps_per_s"], cells["steps_per_s"]
    assert {k: ("" if v is None else str(v)) for k, v in got.items()} == {
        k: (str(float(v)) if "." in v else v) for k, v in cells.items()}
