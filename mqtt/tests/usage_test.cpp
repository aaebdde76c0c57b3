// Wrong usage and bad configuration: one clear line naming the culprit
// (file, line and key for the configuration) and the documented status.
#include <fstream>

#include "../../tests/process.hpp"
#include "bridge_test.hpp"

namespace {

using namespace mqtt_test;

TEST(MqttUsage, BadCommandLinesAndConfigurations) {
	temp_dir dir;
	auto config = [&](const std::string &name, const std::string &text) {
		std::ofstream(dir.file(name)) << text;
		return dir.file(name);
	};
	std::string good = config("good.toml", "broker = \"mqtt://bridge@127.0.0.1:1884\"\npassword = \"secret\"\n"
					       "source = [\"/dev/ttyUSB0\", { path = \"tcp://127.0.0.1:8888\", baud = 300 }]\n"
					       "[meter.0A01454D480000BC614E]\nname = \"house\"\nskip = [\"1-0:0.0.9*255\"]\n");
	std::string bad_value = config("value.toml", "# the bridge\nprefix = \"home\"\nsilence = \"long\"\n");
	std::string bad_syntax = config("syntax.toml", "prefix = \"home\"\nretain = yes\n");
	std::string unknown = config("unknown.toml", "\ncolour = \"red\"\n");
	std::string bad_name = config("name.toml", "[meter.0a01]\n\nname = \"cellar+garage\"\n");
	std::string bad_url = config("url.toml", "broker = \"http://127.0.0.1\"\n");

	const struct {
		std::vector<std::string> args;
		int status;
		std::string err; // the first line on stderr, up to its end or as far as given
	} cases[] = {
		{{"--broker", "http://127.0.0.1", "-"}, 1, "zelkor-mqtt: --broker http://127.0.0.1: not mqtt://"},
		{{"--broker", "mqtt://user:secret@127.0.0.1", "-"}, 1, "zelkor-mqtt: --broker mqtt://user:secret@127.0.0.1: not"},
		{{"--broker", "mqtt://127.0.0.1:99999", "-"}, 1, "zelkor-mqtt: --broker mqtt://127.0.0.1:99999: not"},
		{{"--name", "0a01=cellar/garage", "-"}, 1, "zelkor-mqtt: --name 0a01=cellar/garage: the name holds /, + or #"},
		{{"--name", "0a01=tab\there", "-"}, 1, "zelkor-mqtt: --name 0a01=tab\there: the name holds a control character"},
		{{"--name", "meter=house", "-"}, 1, "zelkor-mqtt: --name meter=house: not SERVERID=NAME"},
		{{"--silence", "0", "-"}, 1, "zelkor-mqtt: --silence 0: not a number of seconds above 0"},
		{{"--baud", "9601", "-"}, 1, "zelkor-mqtt: --baud 9601: not one of"},
		{{"--bogus", "-"}, 1, "zelkor-mqtt: unknown option --bogus"},
		{{}, 1, "zelkor-mqtt: no source given"},
		{{"--config", bad_value, "-"}, 2, "zelkor-mqtt: " + bad_value + ":3: silence: must be a number of seconds above 0"},
		{{"--config", bad_syntax, "-"}, 2, "zelkor-mqtt: " + bad_syntax + ":2: "},
		{{"--config", unknown, "-"}, 2, "zelkor-mqtt: " + unknown + ":2: colour: is no known key"},
		{{"--config", bad_name, "-"}, 2, "zelkor-mqtt: " + bad_name + ":3: meter.0a01.name: holds /, + or #"},
		{{"--config", bad_url, "-"}, 2, "zelkor-mqtt: " + bad_url + ":1: broker: is no broker URL"},
		{{"--config", dir.file("missing.toml"), "-"}, 2, "zelkor-mqtt: " + dir.file("missing.toml") + ": "},
		{{"--config", good, "--check-config"}, 0, ""},
	};
	for (const auto &c : cases) {
		std::vector<std::string> args = {bridge()};
		args.insert(args.end(), c.args.begin(), c.args.end());
		SCOPED_TRACE(testing::PrintToString(c.args));
		auto r = test::run(args);
		EXPECT_EQ(r.status, c.status) << r.err;
		EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
		if (c.status != 0) {
			EXPECT_EQ(r.out, "");
		}
	}

	auto check = test::run({bridge(), "--config", good, "--check-config"});
	EXPECT_EQ(check.out, good + ": configuration valid, 2 sources, broker mqtt://bridge@127.0.0.1:1884\n");
	auto help = test::run({bridge(), "--help"});
	EXPECT_EQ(help.status, 0);
	EXPECT_TRUE(help.out.starts_with("Usage: zelkor-mqtt [OPTIONS] SOURCE...\n")) << help.out;
	auto version = test::run({bridge(), "--version"});
	EXPECT_EQ(version.status, 0);
	EXPECT_TRUE(version.out.starts_with("zelkor-mqtt ")) << version.out;
}

} // namespace
