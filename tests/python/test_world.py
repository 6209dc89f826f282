# A world's own commands and views: bad input raises, capture and restore,
# the inspector's decision, the constants, and a module that stays quiet.
import math
import os
import subprocess
import sys

import numpy as np
import pytest

import contextsteer


def small_world(**kwargs):
    world = contextsteer.World(**kwargs)
    world.place_interest(640, 330)
    world.place_obstacle(500, 280)
    world.place_obstacle(500, 312)
    world.place_obstacle(500, 344)
    world.place_units(300, 330, 20)
    world.place_units(200, 100, 5)
    return world


NAN, INF = math.nan, math.inf
BAD_CALLS = [
    ("unknown constant", lambda: contextsteer.World(constants={"DANGER_TOLERANCES": 0.2}), KeyError,
     "unknown constant 'DANGER_TOLERANCES'"),
    ("unknown constant, set", lambda: contextsteer.World().set_constants({"SPEED": 1}), KeyError, "unknown constant"),
    ("not a number", lambda: contextsteer.World(constants={"DANGER_TOLERANCE": "much"}), ValueError,
     "DANGER_TOLERANCE"),
    ("int constant not whole", lambda: contextsteer.World(constants={"NUMBER_OF_DIRECTIONS": 8.5}), ValueError,
     "whole number"),
    ("constant of a bool", lambda: contextsteer.World(constants={"NUMBER_OF_DIRECTIONS": True}), TypeError, "bool"),
    ("constants not a dict", lambda: contextsteer.World(constants=[("DANGER_TOLERANCE", 0.2)]), TypeError, "dict"),
    ("count below 0", lambda: contextsteer.World().place_units(10, 10, -1), ValueError, "from 0 to 5000"),
    ("count above 5000", lambda: contextsteer.World().place_units(10, 10, 5001), ValueError, "from 0 to 5000"),
    ("units at nan", lambda: contextsteer.World().place_units(NAN, 10, 1), ValueError, "finite"),
    ("obstacle at inf", lambda: contextsteer.World().place_obstacle(10, INF), ValueError, "finite"),
    ("interest at -inf", lambda: contextsteer.World().place_interest(-INF, 0), ValueError, "finite"),
    ("beyond float", lambda: contextsteer.World().place_interest(1e300, 0), ValueError, "finite"),
    ("erase at nan", lambda: contextsteer.World().erase(NAN, NAN, "ALL"), ValueError, "finite"),
    ("erase mode", lambda: contextsteer.World().erase(1, 1, "EVERYTHING"), ValueError, "unknown erase mode"),
    ("dt nan", lambda: contextsteer.World().step(1, NAN), ValueError, "dt"),
    ("dt negative", lambda: contextsteer.World().step(1, -0.1), ValueError, "dt"),
    ("frames negative", lambda: contextsteer.World().step(-1), ValueError, "frames"),
    ("threads", lambda: contextsteer.World(threads=65), ValueError, "threads"),
    ("unit id 0", lambda: small_world().decision(0), KeyError, "no unit with id 0"),
    ("unit id unknown", lambda: small_world().decision(26), KeyError, "no unit with id 26"),
    ("unit id negative", lambda: small_world().decision(-3), KeyError, "no unit"),
    ("table scene", lambda: contextsteer.Scene.table("crowded"), ValueError, "no table scene named 'crowded'"),
    ("family seed", lambda: contextsteer.Scene.family(-1), ValueError, "4294967295"),
    ("family seed too big", lambda: contextsteer.Scene.family(2 ** 32), ValueError, "4294967295"),
    ("run frames", lambda: contextsteer.Scene.family(1).run(frames=-2), ValueError, "frames"),
    ("run constants", lambda: contextsteer.Scene.family(1).metrics(frames=1, constants={"X": 1}), KeyError, "'X'"),
]


@pytest.mark.parametrize("call,kind,message", [c[1:] for c in BAD_CALLS], ids=[c[0] for c in BAD_CALLS])
def test_bad_input_raises(call, kind, message):
    with pytest.raises(kind, match=message.replace("(", r"\(")):
        call()


def test_an_erased_units_id_is_unknown():
    world = small_world()
    world.step(1)
    world.decision(23)
    world.erase(200, 100, "UNITS")
    with pytest.raises(KeyError, match="no unit with id 23"):
        world.decision(23)


@pytest.mark.parametrize("text,where", [
    ("interest 1 2\nunits 10 20 x\n", ":2:"),
    ("obstacle 5\n", ":1:"),
    ("interest 1 2\n\nfly 3 4\n", ":3:"),
    ("units 10 20 -4\n", ":1:"),
], ids=["non-numeric count", "missing field", "unknown action", "negative count"])
def test_a_malformed_scene_raises_the_runners_message(tmp_path, text, where):
    path = tmp_path / "bad.scene"
    path.write_text(text)
    with pytest.raises(contextsteer.SceneError) as raised:
        contextsteer.Scene.load(str(path))
    assert str(path) + where in str(raised.value)
    assert isinstance(raised.value, ValueError)


def test_a_missing_scene_raises_with_its_path(tmp_path, sim):
    path = str(tmp_path / "none.scene")
    with pytest.raises(contextsteer.SceneError, match=path):
        contextsteer.Scene.load(path)


def test_capture_and_restore_step_on_alike():
    world = small_world()
    world.step(30)
    state = world.capture()
    assert (state.frames, state.units) == (30, 25)
    world.step(40)
    ahead = world.csv()
    # Back in the same world, and into a world that never had these units.
    world.restore(state)
    assert world.frames == 30
    world.step(40)
    assert world.csv() == ahead
    other = contextsteer.World()
    other.restore(state)
    other.step(40)
    assert other.csv() == ahead


@pytest.mark.parametrize("reference", [False, True], ids=["batched", "reference"])
def test_decision_is_the_inspectors_and_changes_nothing(reference):
    world = small_world(reference=reference)
    twin = small_world(reference=reference)
    world.step(20)
    twin.step(20)
    # A unit of the group in front of the wall.
    decision = world.decision(3)
    assert decision.valid and decision.unit_id == 3
    assert decision.danger.shape == decision.interest.shape == decision.masked.shape == (16,)
    np.testing.assert_array_equal(decision.masked, decision.danger > decision.tolerance)
    assert decision.tolerance == np.float32(0.3)
    assert 0 <= decision.chosen < 16 and not decision.masked[decision.chosen]
    assert decision.interest[decision.chosen] == decision.interest[~decision.masked].max() > 0
    # Asking steers nothing: the world steps on as its twin does.
    world.step(20)
    twin.step(20)
    assert world.csv() == twin.csv()


def test_both_paths_show_the_same_decision():
    worlds = [small_world(reference=r) for r in (False, True)]
    for world in worlds:
        world.step(25)
    for unit in (1, 12, 22):
        batched, reference = (w.decision(unit) for w in worlds)
        for field in ("danger", "interest", "masked"):
            np.testing.assert_array_equal(getattr(batched, field), getattr(reference, field))
        assert (batched.chosen, batched.acceleration) == (reference.chosen, reference.acceleration)


def test_a_unit_with_nothing_of_interest_brakes():
    world = contextsteer.World()
    world.place_units(100, 100, 1)
    world.step(1)
    decision = world.decision(1)
    assert decision.chosen == -1
    assert not decision.interest.any()


def test_constants_given_and_set():
    world = contextsteer.World(constants={"NUMBER_OF_DIRECTIONS": 8, "DANGER_TOLERANCE": 0.45})
    assert world.constants() == {**contextsteer.shipped_constants(), "NUMBER_OF_DIRECTIONS": 8,
                                 "DANGER_TOLERANCE": 0.45}
    world.place_units(300, 300, 1)
    world.place_interest(500, 300)
    world.step(1)
    assert world.decision(1).danger.shape == (8,)
    world.set_constants({"NUMBER_OF_DIRECTIONS": 24.0, "INTEREST_MAX_DISTANCE": "250"})
    assert world.constants()["NUMBER_OF_DIRECTIONS"] == 24
    assert world.constants()["INTEREST_MAX_DISTANCE"] == 250.0
    world.step(1)
    assert world.decision(1).danger.shape == (24,)


def test_the_constant_table_and_its_ranges():
    table = {row["name"]: row for row in contextsteer.constant_table()}
    assert set(table) == set(contextsteer.shipped_constants())
    assert table["DANGER_TOLERANCE"]["kind"] == "float" and table["NUMBER_OF_DIRECTIONS"]["kind"] == "int"
    for row in table.values():
        assert row["low"] < row["high"]


def test_the_tuning_panels_edit_keeps_the_rest_of_the_file(tmp_path):
    text = ('<?xml version="1.0"?>\n<!-- kept -->\n<ai_data>\n  <floats DANGER_TOLERANCE="0.3" '
            'INTEREST_MAX_DISTANCE="400.0" OBSTACLE_MAX_DISTANCE="160.0"/>\n'
            '  <ints NUMBER_OF_DIRECTIONS="16" UNITS_TO_SPAWN_ON_CLICK="5"/>\n</ai_data>\n')
    edited = contextsteer.set_constant_in_text(text, "DANGER_TOLERANCE", 0.123456789)
    assert edited == text.replace('"0.3"', '"0.12345679"')
    edited = contextsteer.set_constant_in_text(edited, "NUMBER_OF_DIRECTIONS", 24)
    assert edited == text.replace('"0.3"', '"0.12345679"').replace('"16"', '"24"')
    path = tmp_path / "ai_data.xml"
    path.write_text(text)
    contextsteer.write_constant_to_file(str(path), "OBSTACLE_MAX_DISTANCE", 95)
    assert path.read_text() == text.replace('"160.0"', '"95"')


# A Python of its own in another folder, which finds this module.
MODULE_ENV = {**os.environ, "PYTHONPATH": os.path.dirname(os.path.abspath(contextsteer.__file__)),
              "ALSOFT_DRIVERS": "null"}
QUIET = """
import contextsteer
w = contextsteer.World()
w.place_units(100, 100, 5)
w.step(3)
contextsteer.Scene.family(2).run(frames=2)
"""


def test_the_module_prints_nothing_and_leaves_the_log_alone(tmp_path):
    (tmp_path / "logs").mkdir()
    log = tmp_path / "logs" / "debug_output.txt"
    log.write_text("the program's log\n")
    done = subprocess.run([sys.executable, "-c", QUIET], cwd=tmp_path, capture_output=True, text=True, env=MODULE_ENV)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert log.read_text() == "the program's log\n"


def test_a_log_is_written_when_asked(tmp_path):
    log = tmp_path / "asked.txt"
    script = f"import contextsteer\ncontextsteer.open_log({str(log)!r})\n" \
             "w = contextsteer.World(constants={'NUMBER_OF_DIRECTIONS': -3}); w.place_units(1, 1, 1); w.step(1)\n"
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True, env=MODULE_ENV)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert log.read_text() == "Warning: NUMBER_OF_DIRECTIONS -3 is outside 0..1024, using 0.\n"


def test_help_shows_the_signatures_and_docstrings():
    text = contextsteer.World.__init__.__doc__ + contextsteer.Scene.run.__doc__ + contextsteer.World.step.__doc__
    assert "constants: Optional[dict] = None" in text and "threads: int = 0" in text and "reference: bool = False" in text
    assert "frames: Optional[int] = None" in text
    assert "GIL" in text
