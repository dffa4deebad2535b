# SPDX-License-Identifier: MIT
"""qeliconv's codecs on every Dask worker.

A worker process finds a codec only where its search function is registered, which importing
qeliconv does; a worker that reads ``encoding="qeliconv-cp037"`` without it fails with
LookupError. One line on the client puts the codecs on every worker of the cluster, those
that join later included::

    qeliconv.dask.register(client)

after which ``dask.bag.read_text(..., encoding="qeliconv-cp037")``,
``dask.dataframe.read_csv(..., encoding="qeliconv-cp273")`` and pandas.read_csv inside tasks
read legacy files directly. ``register`` hands the cluster the plugin `Codecs` (through
``client.register_plugin`` where distributed has it, else ``register_worker_plugin``).
"""

from distributed.diagnostics.plugin import WorkerPlugin

__all__ = ["Codecs", "register"]


class Codecs(WorkerPlugin):
    """A worker plugin that registers qeliconv's codec search function in the worker's
    process when it starts (and in each process a nanny starts again)."""

    name = "qeliconv-codecs"

    def setup(self, worker):
        import qeliconv  # noqa: F401 (importing registers the search function)


def register(client):
    """Registers the codecs on every worker of `client`'s cluster, now and as workers join."""
    plugin = Codecs()
    if hasattr(client, "register_plugin"):
        return client.register_plugin(plugin)
    return client.register_worker_plugin(plugin)
