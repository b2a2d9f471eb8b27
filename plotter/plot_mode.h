// Plot mode: whether a run prints the usage, reads a CGI request or reads its
// command line, decided from the environment and the number of words.
#pragma once

// How this run reads its request.
enum PlotMode { kPlotUsage, kPlotCgi, kPlotOptions };

// The mode from SERVER_NAME (null when unset) and the number of words after
// the program name: usage for 1 to 3 words without SERVER_NAME, CGI with
// SERVER_NAME or no words, options otherwise.
PlotMode plot_mode(const char* server_name, int words);
