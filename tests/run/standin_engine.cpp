// A stand-in for the engine's command line, for what the real engine cannot be
// made to do on demand. Its first argument is a script; the rest are the engine
// arguments it was given. Script lines:
//   out TEXT / err TEXT   write TEXT (with \r, \n and \xNN escapes) to stdout / stderr
//   sleep MS              pause
//   flood N               N progress rewrites "\r NN%|" on stderr
//   paced RATE SECONDS    progress lines at RATE a second for SECONDS
//   layout [SECONDS]      write the engine folder the arguments ask for (-n's model,
//                         htdemucs_6s with guitar and piano): 10 ms of silence a
//                         stem, or SECONDS of a tone of its own
//   floatlayout [STEM]    10 ms a stem in 32-bit float, with a NaN in STEM's file (e.g. "drums", "no_vocals")
//   argv PATH             write the engine arguments to PATH, one per line
//   pid PATH              write the process id to PATH
//   env NAME PATH         write the value of the environment variable NAME (or "<unset>") to PATH
//   ignoreterm            ignore SIGTERM from now on
//   noteterm PATH         on SIGTERM, create PATH and end with code 0
//   raise SIG             end by the signal SIG
//   exit CODE             end with CODE
//   # TEXT                a comment
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

char termNote[4096];

void noteTerm(int)
{
    const int fd = ::open(termNote, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
        ::close(fd);
    ::_exit(0);
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < text.size() + 1) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

void writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            std::exit(70);
        done += static_cast<size_t>(n);
    }
}

// A stereo 44.1-kHz WAV of `format` (1: PCM, 3: IEEE float) holding `data`.
void writeRiff(const std::filesystem::path& path, unsigned short format, unsigned short bits, const std::string& data)
{
    const auto dataSize = static_cast<unsigned>(data.size());
    const unsigned short blockAlign = 2 * bits / 8;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](unsigned v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](unsigned short v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    u32(36 + dataSize);
    out << "WAVEfmt ";
    u32(16);
    u16(format);
    u16(2);
    u32(44100);
    u32(44100 * blockAlign);
    u16(blockAlign);
    u16(bits);
    out << "data";
    u32(dataSize);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void writeWav(const std::filesystem::path& path, double seconds = 0.0, double hertz = 0.0)
{
    // 44.1 kHz stereo 16-bit: 10 ms of silence, or a tone.
    const unsigned frames = seconds > 0 ? unsigned(seconds * 44100) : 441;
    std::string data;
    for (unsigned i = 0; i < frames; ++i) {
        const short sample = seconds > 0 ? short(8000 * std::sin(2 * M_PI * hertz * i / 44100.0)) : 0;
        for (int c = 0; c < 2; ++c)
            data.append(reinterpret_cast<const char*>(&sample), 2);
    }
    writeRiff(path, 1, 16, data);
}

void writeFloatWav(const std::filesystem::path& path, bool withNan)
{
    // 10 ms of a quiet ramp, 44.1 kHz stereo 32-bit float (WAVE_FORMAT_IEEE_FLOAT).
    std::vector<float> samples(2 * 441);
    for (unsigned i = 0; i < samples.size(); ++i)
        samples[i] = 0.01F * static_cast<float>(i % 50) / 50.0F;
    if (withNan)
        samples[samples.size() / 2] = std::nanf("");
    writeRiff(path, 3, 32, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float)));
}

void layout(const std::vector<std::string>& args, double seconds, bool inFloat = false, const std::string& nanStem = {})
{
    std::string base, twoStems, model = "htdemucs_ft";
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-o")
            base = args[i + 1];
        if (args[i] == "--two-stems")
            twoStems = args[i + 1];
        if (args[i] == "-n")
            model = args[i + 1];
    }
    const std::filesystem::path source(args.back());
    const std::filesystem::path folder = std::filesystem::path(base) / model / source.stem();
    std::filesystem::create_directories(folder);
    double hertz = 220;
    const auto write = [&](const std::string& stem) {
        if (inFloat)
            writeFloatWav(folder / (stem + ".wav"), stem == nanStem);
        else
            writeWav(folder / (stem + ".wav"), seconds, hertz);
        hertz *= 1.5;
    };
    if (twoStems.empty()) {
        for (const char* stem : {"vocals", "drums", "bass", "other"})
            write(stem);
        if (model == "htdemucs_6s")
            for (const char* stem : {"guitar", "piano"})
                write(stem);
    } else {
        write(twoStems);
        write("no_" + twoStems);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 64;
    const std::vector<std::string> args(argv + 2, argv + argc);
    std::ifstream script(argv[1]);
    std::string line;
    while (std::getline(script, line)) {
        const size_t space = line.find(' ');
        const std::string cmd = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (cmd == "out")
            writeAll(1, unescape(rest));
        else if (cmd == "err")
            writeAll(2, unescape(rest));
        else if (cmd == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
        else if (cmd == "flood") {
            const int n = std::stoi(rest);
            std::string burst;
            for (int i = 0; i < n; ++i)
                burst += "\r " + std::to_string(i % 101) + "%|";
            writeAll(2, burst + "\n");
        } else if (cmd == "paced") {
            const size_t gap = rest.find(' ');
            const int rate = std::stoi(rest.substr(0, gap));
            const double seconds = std::stod(rest.substr(gap + 1));
            const auto start = std::chrono::steady_clock::now();
            for (long i = 0; i < static_cast<long>(rate * seconds); ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000L / rate));
                writeAll(2, "\r " + std::to_string(i % 100) + "%|" + std::string(60, '#') + "|");
            }
            writeAll(2, "\n");
        } else if (cmd == "layout")
            layout(args, rest.empty() ? 0.0 : std::stod(rest));
        else if (cmd == "floatlayout")
            layout(args, 0.0, true, rest);
        else if (cmd == "argv") {
            std::ofstream out(rest, std::ios::binary);
            for (const std::string& a : args)
                out << a << '\n';
        } else if (cmd == "pid") {
            std::ofstream(rest + ".tmp") << ::getpid();
            std::filesystem::rename(rest + ".tmp", rest);
        } else if (cmd == "env") {
            const size_t gap = rest.find(' ');
            const char* value = std::getenv(rest.substr(0, gap).c_str());
            std::ofstream(rest.substr(gap + 1), std::ios::binary) << (value ? value : "<unset>");
        } else if (cmd == "ignoreterm")
            std::signal(SIGTERM, SIG_IGN);
        else if (cmd == "noteterm") {
            rest.copy(termNote, sizeof termNote - 1);
            std::signal(SIGTERM, noteTerm);
        } else if (cmd == "raise")
            std::raise(std::stoi(rest));
        else if (cmd == "exit")
            return std::stoi(rest);
    }
    return 0;
}
