"""Runs a host script on the simulated reader: plays a scenario while the
host runs, then ends the host as Ctrl-C would.

    python3 on_simulator.py MODULE_FOLDER SCENARIO HOST_SCRIPT [HOST ARGUMENTS...]
"""
import _thread
import ctypes
import os
import runpy
import signal
import sys
import threading

module_folder, scenario, host, *host_args = sys.argv[1:]
sim = ctypes.CDLL(os.path.join(os.path.abspath(module_folder), "Lib160.dll" if sys.platform == "win32" else "Lib160.so"))
sim.sim_scenario_load.restype, sim.sim_scenario_load.argtypes = ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
sim.sim_scenario_start.restype, sim.sim_scenario_start.argtypes = ctypes.c_int, []
sim.sim_scenario_wait.restype, sim.sim_scenario_wait.argtypes = ctypes.c_int, [ctypes.c_int]

error = ctypes.create_string_buffer(256)
if sim.sim_scenario_load(os.path.abspath(scenario).encode(), error, 256) != 0:
    sys.exit(error.value.decode())
if sim.sim_scenario_start() != 0:
    sys.exit("sim_scenario_start failed")


def interrupt_when_played():
    sim.sim_scenario_wait(-1)
    # A real SIGINT where there is one: it also wakes an asyncio loop that
    # waits in select(), which interrupt_main() alone does not.
    if sys.platform == "win32":
        _thread.interrupt_main()
    else:
        os.kill(os.getpid(), signal.SIGINT)


threading.Thread(target=interrupt_when_played, daemon=True).start()
sys.path.insert(0, os.path.dirname(os.path.abspath(host)))
sys.argv = [host, *host_args]
runpy.run_path(host, run_name="__main__")
