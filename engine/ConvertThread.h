// The worker thread that runs one batch of conversion tasks.
#pragma once

// (declared by the worker-thread unit)
