// pmx-cdn: serve a pmx-pack output on loopback for development, demos and tests (see --help).
#include <iostream>
#include <string>
#include <vector>

#include "tools/cdn/CdnCommandLine.h"
#include "tools/cdn/CdnServer.h"

// The exit status tells the outcomes apart: 0 for help, version or a finished run, 1 for an
// exception while setting up or serving, 2 for a usage error.
int main(int argc, char** argv) {
    using pmx::tools::CdnCommandLine;
    const auto result = CdnCommandLine::Parse(std::vector<std::string>(argv + 1, argv + argc));
    switch (result.action) {
        case CdnCommandLine::Action::Help:
            std::cout << CdnCommandLine::HelpText();
            return 0;
        case CdnCommandLine::Action::Version:
            std::cout << "pmx-cdn " << PMX_VERSION << '\n';
            return 0;
        case CdnCommandLine::Action::UsageError:
            std::cerr << "pmx-cdn: " << result.error << "\n"
                      << "Try 'pmx-cdn --help' for more information.\n";
            return 2;
        case CdnCommandLine::Action::Serve:
            break;
    }
    try {
        // The constructor binds the ports, so the numbers printed below are already the real ones.
        pmx::tools::CdnServer server(result.options);
        server.StopOnSignals();
        std::cout << "manifest 127.0.0.1:" << server.ManifestPort() << '\n';
        const auto nodes = server.NodePorts();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            std::cout << "node " << i + 1 << " 127.0.0.1:" << nodes[i] << '\n';
        }
        // The seed is needed to repeat a run's fault draws, so it is shown only when faults were
        // asked for.
        if (!result.options.nodeFaults.empty()) std::cout << "seed " << server.Seed() << '\n';
        // Run() blocks until the server stops; without the flush a program reading this output
        // through a pipe could wait for the ports all that time.
        std::cout.flush();
        server.Run();
        // The counts may be read only after Run() has returned. They go to standard error, which
        // keeps standard output to the ports and seed.
        if (!result.options.tlsCert.empty()) {
            const auto counts = server.Handshakes();
            std::cerr << "pmx-cdn: " << counts.handshakes << " TLS handshakes, " << counts.resumed
                      << " of them resumed sessions\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "pmx-cdn: error: " << e.what() << '\n';
        return 1;
    }
}
