"""Objects the module keeps for the library (callback objects, the status
checker) stay alive exactly while they are in use; the array-to-list and size
conversions read and write only within their storage."""
import gc
import sys
import unittest
import weakref

from vrnpy_support import STATUS_CHECKER, Environment, Handle, vx


class Holder:
    """A handle object that can be watched through a weak reference."""


class InstalledReferenceTest(unittest.TestCase):
    def test_callback_objects_live_while_installed(self):
        for setter in (vx.VRNXsetlpcallbackfunc, vx.VRNXsetnetcallbackfunc, vx.VRNXsettuningcallbackfunc):
            with self.subTest(setter=setter.__name__):
                E = Environment()
                first = Holder()
                gone = weakref.ref(first)
                self.assertEqual(setter(E.env, first), 0)
                del first
                gc.collect()
                self.assertIsNotNone(gone(), "installed object collected")
                # replaced: the first goes, the second is held
                second = Holder()
                gone2 = weakref.ref(second)
                self.assertEqual(setter(E.env, second), 0)
                gc.collect()
                self.assertIsNone(gone())
                del second
                gc.collect()
                self.assertIsNotNone(gone2())
                # removed, twice
                self.assertEqual(setter(E.env, None), 0)
                self.assertEqual(setter(E.env, None), 0)
                gc.collect()
                self.assertIsNone(gone2())
                # installed when the environment closes
                third = Holder()
                gone3 = weakref.ref(third)
                self.assertEqual(setter(E.env, third), 0)
                del third
                E.close()
                gc.collect()
                self.assertIsNone(gone3())
                self.assertEqual(setter(None, Holder()), 1002)

    def test_one_object_in_two_places(self):
        E = Environment()
        h = Handle()
        before = sys.getrefcount(h)
        vx.VRNXsetlpcallbackfunc(E.env, h)
        vx.VRNXsetnetcallbackfunc(E.env, h)
        self.assertEqual(sys.getrefcount(h), before + 2)
        vx.VRNXsetlpcallbackfunc(E.env, h)  # the same object again: still one reference for the slot
        self.assertEqual(sys.getrefcount(h), before + 2)
        vx.VRNXsetlpcallbackfunc(E.env, None)
        self.assertEqual(sys.getrefcount(h), before + 1)
        E.close()
        self.assertEqual(sys.getrefcount(h), before)

    def test_status_checker_lives_while_set(self):
        class Checker:
            _pyenv = None
        try:
            c = Checker()
            gone = weakref.ref(c)
            vx.set_status_checker(c)
            del c
            gc.collect()
            self.assertIsNotNone(gone())
            vx.set_status_checker(None)
            gc.collect()
            self.assertIsNone(gone())
        finally:
            vx.set_status_checker(STATUS_CHECKER)


class ConversionExtentTest(unittest.TestCase):
    def test_array_to_list_counts(self):
        ia, da = vx.new_intArray(3), vx.new_doubleArray(3)
        for i in range(3):
            vx.intArray___setitem__(ia, i, i + 1)
            vx.doubleArray___setitem__(da, i, i + 0.5)
        self.assertEqual(vx.intArraytoList(ia, 3), [1, 2, 3])
        self.assertEqual(vx.doubleArraytoList(da, 2), [0.5, 1.5])
        self.assertEqual(vx.intArraytoList(ia, 0), [])
        for fn, arr in ((vx.intArraytoList, ia), (vx.doubleArraytoList, da)):
            name = fn.__name__
            with self.subTest(fn=name):
                with self.assertRaises(IndexError):
                    fn(arr, 4)
                with self.assertRaises(ValueError):
                    fn(arr, -1)
                with self.assertRaises(ValueError):
                    fn(None, 2)
                with self.assertRaises(OverflowError) as cm:
                    fn(arr, 2 ** 31)
                self.assertEqual(str(cm.exception), "in method '%s', argument 2 of type 'int'" % name)
        with self.assertRaises(TypeError) as cm:
            vx.intArraytoList(da, 1)
        self.assertEqual(str(cm.exception), "in method 'intArraytoList', argument 1 of type 'int const *'")
        freed = vx.new_intArray(2)
        vx.delete_intArray(freed)
        with self.assertRaises((TypeError, ValueError)):
            vx.intArraytoList(freed, 1)

    def test_size_conversion_cells(self):
        cell = vx.new_vrnlongPtr()
        self.assertEqual(vx.convert_to_vrnsize(2 ** 40, cell), 1)
        self.assertEqual(vx.vrnlongPtr_value(cell), 2 ** 40)
        self.assertEqual(vx.convert_to_vrnsize(-1, cell), 0)
        self.assertEqual(vx.vrnlongPtr_value(cell), -1)
        arr = vx.new_longArray(2)
        self.assertEqual(vx.convert_to_vrnsize(7, arr), 1)
        # a 4-byte cell would be overrun by the 8-byte store
        for bad in (vx.new_intPtr(), vx.new_doublePtr(), vx.new_intArray(1), 12345678, "cell"):
            with self.subTest(cell=bad), self.assertRaises(TypeError) as cm:
                vx.convert_to_vrnsize(5, bad)
            self.assertEqual(str(cm.exception), "in method 'convert_to_vrnsize', argument 2 of type 'void *'")
        with self.assertRaises(ValueError):
            vx.convert_to_vrnsize(5, None)
        gone = vx.new_vrnlongPtr()
        vx.delete_vrnlongPtr(gone)
        with self.assertRaises((TypeError, ValueError)):
            vx.convert_to_vrnsize(5, gone)
        with self.assertRaises(OverflowError):
            vx.convert_to_vrnsize(2 ** 64, cell)


if __name__ == "__main__":
    unittest.main()
