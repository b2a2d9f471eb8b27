// The version string shown in usage texts, banners, written config files and every graph.
#pragma once

#define KELP_VERSION "0.7.5"
