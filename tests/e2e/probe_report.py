"""Reading what the probe child reports."""


class Report:
    """What the probe wrote, a line each: "processors 0", "image <hex>", "arg <hex>",
    "thread 0", ..."""

    def __init__(self, output):
        self.processors = None
        self.image = None
        self.cmdline = None
        self.args = []
        self.threads = []
        self.lines = []
        for line in output.replace(b"\r\n", b"\n").decode("ascii").splitlines():
            key, _, value = line.partition(" ")
            if key == "processors" and self.processors is None:
                self.processors = [int(cpu) for cpu in value.split()]
            elif key == "image":
                self.image = bytes.fromhex(value)
            elif key == "cmdline":
                self.cmdline = bytes.fromhex(value)
            elif key == "arg":
                self.args.append(bytes.fromhex(value))
            elif key == "thread":
                self.threads.append([int(cpu) for cpu in value.split()])
            else:
                self.lines.append(line)

    def value(self, key):
        return next(line.split(" ", 1)[1] for line in self.lines if line.startswith(key + " "))

    def saw_only_processor_0(self):
        """Whether the probe and every thread it reported may run on processor 0 alone."""
        return self.processors == [0] and all(thread == [0] for thread in self.threads)
