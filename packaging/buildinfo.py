"""What built a release's downloads, beside them, in the form of Debian's .buildinfo: the
checksums of the downloads that it made, the machine and the generator, the flags that the
program was built with, SOURCE_DATE_EPOCH where it was set, and, as Installed-Build-Depends,
every Debian package of the build record: those that the downloads' bills name, whose files
made their bytes, and every other whose code ran to make them; then the files of the record
that no package holds.  It is no download: its bytes are the builder's machine's, not the
commit's, and a rebuild is judged by the downloads' own checksums.
"""

def text(record, architecture, project, name, download, checksums, generator, flags, epoch):
    """The .buildinfo of the release name of project's download, whose downloads have
    checksums ({file: (sha256, size)}), made with the packages of record on a machine of
    architecture."""
    depends = [f"{p.name}{'' if p.arch in ('all', architecture) else ':' + p.arch} "
               f"(= {p.version})" for p in record.packages.values()]
    fields = [("Format", "1.0"), ("Source", project), ("Version", name),
              ("Download", download),
              ("Checksums-Sha256", "".join(f"\n {sha256} {size} {file}" for file, (sha256, size)
                                           in sorted(checksums.items()))),
              ("Build-Origin", record.distro), ("Build-Architecture", architecture),
              ("Build-Generator", generator), ("Build-Flags", " ".join(flags.split())),
              ("Installed-Build-Depends", ",".join(f"\n {d}" for d in sorted(depends)))]
    if record.unowned():
        fields.append(("Unpackaged-Build-Files", "".join(f"\n {p}" for p in record.unowned())))
    if epoch is not None:
        fields.append(("Environment", f'\n SOURCE_DATE_EPOCH="{epoch}"'))
    # A field of lines has them on the lines after its name, each one space in.
    return "".join(f"{k}:{'' if v.startswith(chr(10)) else ' '}{v}\n" for k, v in fields)
