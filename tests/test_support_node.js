// The Node calls behind test_support_node.cpp, linked into the WebAssembly
// build's tests with --js-library.
mergeInto(LibraryManager.library, {
  // Runs the command given as a JSON array of words, standard output and
  // error to the two files; its exit status, or -1 if it did not exit.
  node_run: function (argvJson, outPath, errPath) {
    const childProcess = require("child_process");
    const fs = require("fs");
    const argv = JSON.parse(UTF8ToString(argvJson));
    const out = fs.openSync(UTF8ToString(outPath), "w");
    const err = fs.openSync(UTF8ToString(errPath), "w");
    const result = childProcess.spawnSync(argv[0], argv.slice(1), { stdio: ["ignore", out, err] });
    fs.closeSync(out);
    fs.closeSync(err);
    return result.status === null ? -1 : result.status;
  },

  // Starts every command of a JSON array of commands at once, from a Node
  // process of its own that waits for them all, and writes their statuses
  // as a JSON array into the file at statusesPath.
  node_run_together: function (runsJson, statusesPath) {
    const script = `
      const { spawn } = require("child_process");
      const runs = JSON.parse(process.argv[1]);
      Promise.all(runs.map((argv) => new Promise((done) =>
        spawn(argv[0], argv.slice(1), { stdio: "ignore" }).on("exit", (code) => done(code === null ? -1 : code)))))
        .then((statuses) => require("fs").writeFileSync(process.argv[2], JSON.stringify(statuses)));`;
    require("child_process").spawnSync(process.execPath, ["-e", script, UTF8ToString(runsJson), UTF8ToString(statusesPath)],
                                       { stdio: "ignore" });
  },
});
