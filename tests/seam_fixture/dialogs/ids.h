// Resource ids.
#pragma once

#define IDD_MAIN 1
