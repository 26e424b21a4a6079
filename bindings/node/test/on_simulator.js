'use strict';
// Runs a host script on the simulated reader: plays a scenario while the host
// runs, then ends the host as Ctrl-C would.
//   node on_simulator.js MODULE_FOLDER SCENARIO HOST_SCRIPT [HOST ARGUMENTS...]
const path = require('path');
const { pathToFileURL } = require('url');
const koffi = require('koffi');

const [moduleFolder, scenario, host, ...hostArgs] = process.argv.slice(2);
const sim = koffi.load(path.resolve(moduleFolder, process.platform === 'win32' ? 'Lib160.dll' : 'Lib160.so'));
const load = sim.func('int sim_scenario_load(const char *path, uint8_t *error, int size)');
const start = sim.func('int sim_scenario_start(void)');
const ended = sim.func('int sim_scenario_wait(int timeout_ms)');

const error = Buffer.alloc(256);
if (load(path.resolve(scenario), error, error.length) !== 0)
    throw new Error(error.toString('utf8').replace(/\0.*$/s, ''));
process.argv = [process.argv[0], path.resolve(host), ...hostArgs];
// import() loads a CommonJS host as require() would, and an ES module one.
import(pathToFileURL(path.resolve(host)).href).then(() => {
    if (start() !== 0)
        throw new Error('sim_scenario_start failed');
    const poll = setInterval(() => {
        if (ended(0) === 1) {
            clearInterval(poll);
            process.emit('SIGINT');
        }
    }, 100);
});
