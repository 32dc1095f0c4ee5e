// One run of the show for every host: the start, the grid's one call, the run to the end or the stop.
#include "host/show_run.h"

#include <mutex>

#include "machine/dos_screen.h"
#include "main/intro.h"

void grid_instant(uint64_t, const VgaState&) {}

void start_run(const std::string& data_folder) {
    Machine& m = machine();
    m.data_folder = data_folder;
    machine_reset();
    reset_show();
    std::lock_guard<std::mutex> lock(m.vga_mutex);
    build_dos_screen(m.vga, data_folder);
}

RunEnd run_to_end() {
    RunEnd end;
    try {
        end.exit_status = run_intro();
    } catch (const RunStop&) {
        end.stopped = true;
    }
    end.end_time = machine().now;
    return end;
}
