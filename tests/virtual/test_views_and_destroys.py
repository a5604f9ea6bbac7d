"""A destroy that would free memory a NumPy array or memoryview still shows raises BufferError, frees
nothing and leaves the handle valid; once the views are gone the same call succeeds. Each case runs in a
child interpreter with a time bound, since before this rule they ended the process with a signal."""
import textwrap

import pytest

from child import X1_MINI, run_child

# (what is viewed, the destroy, whether the handle is still alive): Python source run in the child.
CASES = {
    "X1.Destroy, point map": ("cam = x1(); held = cam.GetPointMap()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X1.Destroy, normals": ("cam = x1(); held = cam.GetPointMap().GetNormalDataPtr()", "z.X1.Destroy(cam)",
                            "cam.IsValid()"),
    "X1.Destroy, image": ("cam = x1(); held = cam.GetImage()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X1.Destroy, depth": ("cam = x1(); held = cam.GetDepthMap()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X1.Destroy, confidence": ("cam = x1(); held = cam.GetConfidenceMap()", "z.X1.Destroy(cam)", "cam.IsValid()"),
    "X2.Destroy, correspondence": ("cam = x2(); held = cam.GetCorrespondMap()", "z.X2.Destroy(cam)",
                                   "cam.IsValid()"),
    "X2.Destroy, right image": ("cam = x2(); held = cam.GetImage(z.CameraID.CameraID_Right)", "z.X2.Destroy(cam)",
                                "cam.IsValid()"),
    "ImageDestroy": ("held = z.ImageCreate(z.ImageTypeEnum.BGR8, z.Size(640, 480))", "z.ImageDestroy(held)",
                     "held.IsValid()"),
    "Image.Destroy": ("held = z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(640, 480))", "z.Image.Destroy(held)",
                      "held.IsValid()"),
    "PointMapDestroy": ("held = z.PointMapCreate(z.PointMapTypeEnum.PointsOnly, z.Size(640, 480))",
                        "z.PointMapDestroy(held)", "held.IsValid()"),
    "PointMap.Destroy, normals": (
        "pm = z.PointMapCreate(z.PointMapTypeEnum.PointsNormals, z.Size(640, 480)); held = pm.GetNormalDataPtr()",
        "z.PointMap.Destroy(pm)", "pm.IsValid()"),
    "SystemShutdown": ("held = z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(640, 480))", "z.SystemShutdown()",
                       "z.SystemIsInited()"),
    "SystemShutdown, camera frame": ("cam = x1(); held = cam.GetPointMap()", "z.SystemShutdown()",
                                     "z.SystemIsInited() and cam.IsValid()"),
}

# How the view is made from `held`, and how many views that leaves alive.
VIEWS = {
    "numpy.asarray": ("view = numpy.asarray(held)", 1),
    "memoryview": ("view = memoryview(held)", 1),
    "view of a view": ("view = numpy.asarray(held)[1:3]", 1),
    "two arrays": ("view = [numpy.asarray(held), numpy.asarray(held)]", 2),
}


def outcome(case, view):
    setup, destroy, alive = CASES[case]
    make_view, _ = VIEWS[view]
    return run_child(f"""
        {setup}
        {make_view}
        try:
            {destroy}
            refusal = None
        except BufferError as error:
            refusal = str(error)
        alive_after_refusal = bool({alive})
        readable = float(numpy.nansum(numpy.asarray(view[0] if isinstance(view, list) else view, dtype=float)))
        del view
        {destroy}
        print(json.dumps({{"refusal": refusal, "alive_after_refusal": alive_after_refusal,
                           "alive_after_destroy": bool({alive}), "readable": readable == readable}}))
    """)


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_viewed_resource_is_not_destroyed(case):
    seen = outcome(case, "numpy.asarray")
    operation = CASES[case][1].split("(")[0].removeprefix("z.")
    assert seen["refusal"] is not None, "destroyed under a live view"
    assert seen["refusal"].startswith(f"{operation}: 1 view (NumPy array or memoryview) of ")
    assert "`del`" in seen["refusal"] and "numpy.array" in seen["refusal"]
    assert seen["alive_after_refusal"] is True and seen["readable"] is True
    assert seen["alive_after_destroy"] is False


@pytest.mark.parametrize("view", sorted(VIEWS))
def test_every_kind_of_view_counts(view):
    seen = outcome("PointMapDestroy", view)
    views = VIEWS[view][1]
    plural = "view (NumPy array or memoryview)" if views == 1 else "views (NumPy arrays or memoryviews)"
    assert seen["refusal"].startswith(f"PointMapDestroy: {views} {plural} of this point map ")
    assert seen["alive_after_refusal"] is True and seen["alive_after_destroy"] is False


def test_views_of_other_resources_do_not_hold_a_destroy():
    seen = run_child("""
        cam, other = x1(), z.PointMapCreate(z.PointMapTypeEnum.PointsOnly, z.Size(8, 8))
        kept = [numpy.asarray(other), numpy.asarray(cam.GetPointMap().Clone())]
        z.X1.Destroy(cam)
        image = z.ImageCreate(z.ImageTypeEnum.Mono8, z.Size(8, 8))
        z.ImageDestroy(image)
        print(json.dumps([cam.IsValid(), image.IsValid(), other.IsValid()]))
    """)
    assert seen == [False, False, True]


def test_copying_in_one_thread_while_another_destroys_the_camera():
    """Copies of the frame run in a loop while the main thread destroys the camera. A destroy that meets a
    copy under way is refused, one between copies frees the camera, a copy that starts while the library
    frees is refused with BufferError, and copies after the destroy are empty: never a signal, never
    another error. The copier pauses briefly after each copy so that destroys land both inside copies
    and between them; every round ends in a clean destroy."""
    seen = run_child("""
        rounds, refused_rounds, full, empty = 8, 0, 0, 0
        for _ in range(rounds):
            cam = z.X1.Create(z.SystemFindDevice("ZX2P2011B042"))  # the largest frame: long copies
            assert cam.Open(), z.GetLastErrorMessage()
            shape = numpy.asarray(cam.GetPointMap()).shape
            stop, copying = threading.Event(), threading.Event()
            copied, failures = [], []

            def copy_frames():
                while not stop.is_set():
                    try:
                        # Through a memoryview, since numpy.array(map) hides a refused export: it then
                        # makes a 0-d object array instead of raising.
                        with memoryview(cam.GetPointMap()) as view:
                            copying.set()  # the first destroy comes while this view is alive
                            copied.append(numpy.array(view).shape)
                    except BufferError as error:  # an export that met the destroy under way
                        if "is being destroyed by another thread" not in str(error):
                            failures.append(repr(error))
                    except Exception as error:
                        failures.append(repr(error))
                    time.sleep(0.0005)  # a moment with no view alive

            worker = threading.Thread(target=copy_frames, daemon=True)  # a failed check ends the child
            worker.start()
            copying.wait(30)
            deadline, refused = time.monotonic() + 30, False
            while True:
                try:
                    z.X1.Destroy(cam)
                    break
                except BufferError as error:
                    assert "of this camera's images and maps is alive" in str(error), error
                    refused = True
                    assert time.monotonic() < deadline, "the camera could not be destroyed in 30 s"
            refused_rounds += refused
            destroyed_at = len(copied)
            while len(copied) < destroyed_at + 3:  # copies of a destroyed camera's frame go on meanwhile
                time.sleep(0.001)
            stop.set()
            worker.join(30)
            assert not worker.is_alive()
            assert not failures, failures
            assert not cam.IsValid()
            # Whole frames until the destroy, nothing after it.
            whole = next(i for i, copy in enumerate(copied) if copy != shape)
            assert whole > 0 and all(numpy.prod(copy) == 0 for copy in copied[whole:]), copied
            full, empty = full + whole, empty + len(copied) - whole
        print(json.dumps({"rounds": rounds, "refused_rounds": refused_rounds, "full": full, "empty": empty}))
    """, timeout=120)
    assert seen["rounds"] == 8 and seen["refused_rounds"] > 0 and seen["full"] >= 8 and seen["empty"] >= 3 * 8, seen


# A NormalData asks its map again at every use: after each way of destroying the map it is invalid,
# 0 x 0 and exports nothing, where it used to export the freed block (SIGSEGV).
NORMALS_OUTLIVED = {
    "PointMapDestroy": ("pm = z.PointMapCreate(z.PointMapTypeEnum.PointsNormals, z.Size(640, 480))",
                        "z.PointMapDestroy(pm)"),
    "X1.Destroy": ("cam = x1(); pm = cam.GetPointMap()", "z.X1.Destroy(cam)"),
    "X2.Destroy": ("cam = x2(); pm = cam.GetPointMap()", "z.X2.Destroy(cam)"),
    "SystemShutdown": ("cam = x1(); pm = cam.GetPointMap()", "z.SystemShutdown()"),
}


@pytest.mark.parametrize("case", sorted(NORMALS_OUTLIVED))
def test_normals_follow_their_map_past_its_destroy(case):
    setup, destroy = NORMALS_OUTLIVED[case]
    seen = run_child(f"""
        {setup}
        normals = pm.GetNormalDataPtr()
        before = [normals.IsValid(), numpy.asarray(normals).shape]
        {destroy}
        after = numpy.asarray(normals)
        size = normals.GetSize()
        print(json.dumps({{"before": before, "valid": normals.IsValid(), "size": [size.width, size.height],
                           "after": [after.size, bytes(memoryview(normals)).hex()]}}))
    """)
    assert seen["before"][0] is True and len(seen["before"][1]) == 3 and seen["before"][1][2] == 3
    assert seen["valid"] is False and seen["size"] == [0, 0] and seen["after"] == [0, ""]


def test_normals_race_a_destroy_without_a_crash():
    """A thread copies a map's normals while the main thread destroys the camera: each copy is whole,
    refused or empty, never of freed memory."""
    seen = run_child("""
        outcomes = set()
        for _ in range(8):
            cam = x1()
            normals = cam.GetPointMap().GetNormalDataPtr()
            stop = threading.Event()
            def copy():
                while not stop.is_set():
                    try:
                        outcomes.add("empty" if numpy.array(normals).size == 0 else "whole")
                    except BufferError:
                        outcomes.add("refused")
                    time.sleep(0.0005)  # between copies no view is alive: the destroy's chance
            worker = threading.Thread(target=copy)
            worker.start()
            time.sleep(0.01)
            while True:
                try:
                    z.X1.Destroy(cam)
                    break
                except BufferError:
                    pass
            time.sleep(0.01)
            stop.set()
            worker.join()
            assert not normals.IsValid()
        print(json.dumps(sorted(outcomes)))
    """, timeout=300)
    assert "whole" in seen and "empty" in seen


def line_scan_child(code):
    """Runs `code` in a child with `cam`, an X2 whose fixed line scan has swept once."""
    return run_child(textwrap.dedent("""
        cam = x2()
        opts = z.X2_CaptureOptions()
        opts.line_scanner_scan_time_ms = 100
        assert cam.StartFixedLineScan(opts), z.GetLastErrorMessage()
        time.sleep(0.2)
    """) + textwrap.dedent(code))


def test_the_line_scan_map_is_part_of_the_cameras_frame():
    """Viewing the camera's own scan map holds X2.Destroy and SystemShutdown, as its frame does (the
    destroy used to free it under the view)."""
    seen = line_scan_child("""
        view = numpy.asarray(cam.GetFixedLineScanPointMap())
        refusals = []
        for destroy in (lambda: z.X2.Destroy(cam), z.SystemShutdown):
            try:
                destroy()
                refusals.append(None)
            except BufferError as error:
                refusals.append(str(error))
        readable = bool(numpy.isfinite(view).any())
        del view
        z.X2.Destroy(cam)
        print(json.dumps({"refusals": refusals, "readable": readable, "valid": cam.IsValid()}))
    """)
    assert seen["refusals"][0].startswith("X2.Destroy: 1 view (NumPy array or memoryview) of this camera's")
    assert seen["refusals"][1].startswith("SystemShutdown: 1 view")
    assert seen["readable"] is True and seen["valid"] is False


def test_a_view_is_released_against_the_handle_it_was_counted_on():
    """A view of an empty PointMap() that a call then fills in place is released against the empty
    handle it was counted on: nothing is left counted, and the library shuts down (it used to report
    "1 view ... alive" for ever)."""
    seen = line_scan_child("""
        held = z.PointMap()
        view = memoryview(held)
        assert cam.GetFixedLineScanPointMap(held), z.GetLastErrorMessage()
        del view
        filled = held.IsValid()
        z.PointMapDestroy(held)
        z.X2.Destroy(cam)
        z.SystemShutdown()
        print(json.dumps({"filled": filled, "up": z.SystemIsInited()}))
    """)
    assert seen == {"filled": True, "up": False}


@pytest.mark.parametrize("member", ["image", "point_map", "depth", "confidence"])
def test_a_render_is_released_whole_or_not_at_all(member):
    """Render.release() with a live view of any one member frees none of them (it used to free the
    depth and confidence maps under their views); once the view is gone it frees all four."""
    seen = run_child(f"""
        import zemb_virtual
        render = zemb_virtual.truth.render("{X1_MINI}")
        members = [render.image, render.point_map, render.depth, render.confidence]
        view = numpy.asarray(render.{member})
        try:
            render.release()
            refusal = None
        except BufferError as error:
            refusal = str(error)
        kept = [m.IsValid() for m in members[:2]] + [bool(numpy.asarray(m).size) for m in members[2:]]
        total = float(numpy.nansum(view))
        del view
        render.release()
        gone = [m.IsValid() for m in members[:2]] + [bool(numpy.asarray(m).size) for m in members[2:]]
        print(json.dumps({{"refusal": refusal, "kept": kept, "gone": gone, "readable": total == total}}))
    """)
    assert seen["refusal"].startswith("Render.release: 1 view (NumPy array or memoryview) of this render's")
    assert seen["kept"] == [True] * 4 and seen["readable"] and seen["gone"] == [False] * 4


@pytest.mark.parametrize("kind", ["depth", "confidence", "correspond"])
def test_a_viewed_map_is_not_released(kind):
    seen = run_child(f"""
        import zemb_virtual
        held = zemb_virtual.create_{kind}_map(64, 48)
        view = memoryview(held)
        try:
            zemb_virtual.release_map(held)
            refusal = None
        except BufferError as error:
            refusal = str(error)
        kept = numpy.asarray(held).shape
        view.release()
        zemb_virtual.release_map(held)
        try:
            zemb_virtual.release_map(held)
            again = None
        except zemb_virtual.ZembVirtualError as error:
            again = error.code
        print(json.dumps({{"refusal": refusal, "kept": kept, "gone": numpy.asarray(held).size, "again": again}}))
    """)
    assert seen["refusal"].startswith("release_map: 1 view (NumPy array or memoryview) of this map is alive")
    assert seen["kept"][:2] == [48, 64] and seen["gone"] == 0 and seen["again"] == -3
