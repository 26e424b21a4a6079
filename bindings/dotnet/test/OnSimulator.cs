// Runs MinimalHost on the simulated reader: plays a scenario while the host
// runs, then ends the host as its Enter would.
//   mono MinimalHost.exe SCENARIO    (with LD_LIBRARY_PATH=MODULE_FOLDER)
using System;
using System.IO;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;

static class OnSimulator
{
    [DllImport("Lib160.so")] static extern int sim_scenario_load(string path, byte[] error, int size);
    [DllImport("Lib160.so")] static extern int sim_scenario_start();
    [DllImport("Lib160.so")] static extern int sim_scenario_wait(int timeoutMs);

    // The host's Console.ReadLine returns once the scenario has been played.
    sealed class EnterWhenPlayed : TextReader
    {
        public override string ReadLine()
        {
            sim_scenario_wait(-1);
            return "";
        }
    }

    static int Main(string[] args)
    {
        var error = new byte[256];
        if (sim_scenario_load(Path.GetFullPath(args[0]), error, error.Length) != 0)
            throw new Exception(Encoding.UTF8.GetString(error).TrimEnd('\0'));
        if (sim_scenario_start() != 0) throw new Exception("sim_scenario_start failed");
        Console.SetIn(new EnterWhenPlayed());
        var main = typeof(MinimalHost).GetMethod("Main", BindingFlags.NonPublic | BindingFlags.Static);
        return (int)main.Invoke(null, null);
    }
}
