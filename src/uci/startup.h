// Start-up: builds every process-wide table in its fixed order.
#pragma once

void InitEngine();
