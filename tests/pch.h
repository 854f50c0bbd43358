// Heavy headers of the test suites (the program's own plus the test framework and the loopback
// HTTP server), compiled once for every suite.
#pragma once
#include "../src/pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
