# SPDX-License-Identifier: MIT
"""qeliconv's codecs on Dask's worker processes, registered by the plugin's one line: Dask's
and pandas' readers of text take a qeliconv encoding, and a codec handed to a worker is that
worker's own codec of the same module."""

import codecs
import os
import shutil
import tempfile
import unittest

import support
import dask.bag
import qeliconv
import qeliconv.dask

try:
    import pandas
except ImportError:
    pandas = None
NO_PANDAS = "pandas is not installed (Debian: python3-pandas, which tools/setup.sh installs)"

ROWS = [("Müller", "Köln", "5"), ("Ågren", "Malmö", "7"), ("Ñúñez", "León", "11")]


class CodecsOnWorkers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster, cls.client = support.cluster(2)
        qeliconv.dask.register(cls.client)
        cls.root = tempfile.mkdtemp()
        cls.csv = []
        for i, name in enumerate(("cp037", "cp273")):
            path = os.path.join(cls.root, f"part{i}.csv")
            text = "name,city,n\n" + "".join(",".join(row) + "\n" for row in ROWS)
            with open(path, "wb") as f:
                f.write(text.encode(qeliconv.PREFIX + name))
            cls.csv.append((path, qeliconv.PREFIX + name))

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()
        shutil.rmtree(cls.root, True)

    def test_the_workers_have_the_codecs(self):
        # Without the plugin a worker process has never imported qeliconv.
        found = self.client.run(lambda: codecs.lookup("qeliconv-cp037").name)
        self.assertEqual(set(found.values()), {"qeliconv-cp037"})

    def test_bag_read_text(self):
        path, encoding = self.csv[0]
        lines = dask.bag.read_text(path, encoding=encoding).compute()
        self.assertEqual(lines[1], "Müller,Köln,5\n")
        self.assertEqual(len(lines), 4)

    @unittest.skipUnless(pandas, NO_PANDAS)
    def test_dataframe_read_csv(self):
        import dask.dataframe
        for path, encoding in self.csv:
            with self.subTest(encoding=encoding):
                frame = dask.dataframe.read_csv(path, encoding=encoding).compute()
                self.assertEqual(list(frame.itertuples(index=False, name=None)),
                                 [(a, b, int(n)) for a, b, n in ROWS])

    @unittest.skipUnless(pandas, NO_PANDAS)
    def test_pandas_read_csv_in_a_task(self):
        def cities(path, encoding):
            import pandas
            return list(pandas.read_csv(path, encoding=encoding)["city"])
        for path, encoding in self.csv:
            self.assertEqual(self.client.submit(cities, path, encoding).result(),
                             [row[1] for row in ROWS])

    def test_a_codec_sent_to_a_worker(self):
        info = codecs.lookup("qeliconv-cp273")
        decode = codecs.getdecoder("qeliconv-cp273")
        path, _ = self.csv[1]
        with open(path, "rb") as f:
            data = f.read()
        got = self.client.submit(lambda i, d, b: (i.decode(b)[0], d(b)[0], i.name),
                                 info, decode, data).result()
        self.assertEqual(got, (data.decode("qeliconv-cp273"),) * 2 + ("qeliconv-cp273",))


if __name__ == "__main__":
    support.main()
