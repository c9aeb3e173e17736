#!/usr/bin/env python3
"""Fills benchmark_en_US.ts with the English texts below (after lupdate has added
new sources). Sources without an entry stay unfinished and show in Chinese. A source
that counts (tr with a number, %n) takes a pair: the English singular and plural."""
import re
import sys
from xml.sax.saxutils import escape, unescape

EN = {
    '本次结果未能保存到本地数据库（%1），也无法暂存到其他位置。':
        'This result could not be saved in the local database (%1), and could not be kept anywhere else.',
    '本次结果未能保存到本地数据库（%1）。已暂存到 %2，下次启动时保存。':
        'This result could not be saved in the local database (%1). It is kept in %2 and saved at the next start.',
    '更新由您的软件包管理器提供': 'updates come from your package manager',
    '发送测试结果': 'Send test results',
    '是否允许将测试结果发送到沃力克的报告服务？': 'May the test results be sent to the VORLIX report service?',
    '发送的内容：各设备的得分、速度与加载时间、答题结果、模型名称、程序版本、'
    '本机配置（操作系统、电脑与主板型号、内存、处理器、硬盘、显卡及驱动），'
    '以及首次启动时随机生成的安装编号。\n\n'
    '选择不发送时，测试结果只保存在本机。之后可随时在菜单中更改。':
        "What is sent: each device's score, speed and load times, the graded answers, the model's name, "
        "the program version, this PC's configuration (operating system, computer and mainboard model, "
        "memory, processors, disks, graphics adapters and drivers) and an installation id drawn at random "
        "on the first start.\n\n"
        "If you choose not to send, the results stay on this PC only. You can change this in the menu at any time.",
    '允许发送': 'Send',
    '不发送': "Don't send",
    '关于我们': 'About us',
    '沃力克AI大模型评测': 'ZYNTRA LLM Benchmark',
    '沃力克AI大模型评测 (Beta版)': 'ZYNTRA LLM Benchmark (Beta)',
    '当前版本:': 'Current version:',
    '使用猎户星空大模型 网信算备 110107894161401240013 号\n使用通义千问大模型 网信算备 330110507206401230035 号':
        'Uses the OrionStar model, filing no. 110107894161401240013\nUses the QianWen model, filing no. 330110507206401230035',
    '沃力克官网': 'VORLIX website',
    '用户协议': 'User agreement',
    '隐私政策': 'Privacy policy',
    'Copyright © 沃力克科技 版权所有': 'Copyright © VORLIX Technology. All rights reserved.',
    '正在测试GPU': 'Testing the GPU',
    '正在测试CPU': 'Testing the CPU',
    '联系我们': 'Contact us',
    '沃力克AI大模型评测官方交流群': 'Official ZYNTRA LLM Benchmark community',
    'QQ交流群：': 'QQ group: ',
    '正在测试，退出应用则停止测试，请确认是否退出？': 'A test is running. Quitting stops the test. Quit anyway?',
    '大模型资源包下载中，退出应用将停止下载\n（下次启动可继续），请确认是否退出？':
        'A model package is downloading. Quitting stops the download\n(it continues at the next start). Quit anyway?',
    '是': 'Yes',
    '否': 'No',
    ' (不支持)': ' (not supported)',
    '(不支持)': '(not supported)',
    '%1 (不支持)': '%1 (not supported)',
    '预计占用%1空间': 'Needs about %1 of disk space',
    '(推荐)': '(recommended)',
    '本地大模型性能评测': 'Local AI model benchmark',
    '测一测您的电脑运行AI大模型的速度与质量': 'How fast and how well does your PC run a large language model?',
    '开始测试': 'Start test',
    '开始下载': 'Download',
    '选择测试设备': 'Choose the devices to test',
    '  GPU ': '  GPU ',
    '  CPU ': '  CPU ',
    '返回首页': 'Home',
    '正在检测内存资源...': 'Checking memory resources...',
    '停止检测': 'Stop check',
    '内存不足，无法进行测试': 'Not enough memory to run the test',
    '由于AI性能评测对内存资源的需求较高，为确保测试的准确性和稳定性，\n请关闭不必要的后台应用程序以释放内存，或重启电脑清理临时内存占用。':
        'The AI benchmark needs a lot of memory. For accurate and stable results,\nplease close background applications to free memory, or restart the PC.',
    '+新建会话': '+ New chat',
    '猎户星空大模型': 'OrionStar',
    '36%': '36%',
    '停止测试': 'Stop test',
    '暂无结果': 'No result',
    '*测试说明': '*About the test',
    '重新测试': 'Test again',
    '返回': 'Back',
    '下载大模型资源包': 'Download model package',
    '通义千问大模型（推荐）': 'QianWen model (recommended)',
    '约占用8,.8G空间': 'About 8.8G of disk space',
    '约占用%1空间': 'About %1 of disk space',
    '猎户星空大模型（推荐）': 'OrionStar model (recommended)',
    '下载慢/无法下载？': 'Slow or failing download?',
    '正在下载大模型资源包...': 'Downloading the model package...',
    '剩余时间：0000:00:00': 'Time left: 0000:00:00',
    '剩余时间：%1': 'Time left: %1',
    '暂停下载': 'Pause',
    '继续下载': 'Continue download',
    '已暂停下载': 'Download paused',
    '下载失败': 'Download failed',
    '请检查网络连接或存储空间': 'Please check the network connection or the free disk space',
    '重新下载': 'Download again',
    '下载完成': 'Download complete',
    '正在较验文件...': 'Verifying the file...',
    '很抱歉，您的硬件配置无法进行测试！': 'Sorry, your hardware cannot run this test!',
    '请同时支持：\n1、Windows10及以上操作系统\n2、硬盘可用空间≥10GB\n3、CPU最低支持AVX2\n4、内存≥8GB':
        'Requirements:\n1. Windows 10 or later\n2. At least 10GB of free disk space\n3. A CPU with AVX2 or better\n4. At least 8GB of memory',
    '退出': 'Quit',
    '关于GPU-AI测试': 'About the GPU AI test',
    'GPU-AI测试在显卡上运行大模型，依次回答一组固定的评测题目，综合加载时间、生成速度和回答质量给出GPU得分。':
        'The GPU AI test runs the model on the graphics card through a fixed set of benchmark questions; load time, generation speed and answer quality make up the GPU score.',
    'OpenCL': 'OpenCL',
    '通用的GPU计算接口，适用于大多数独立显卡和集成显卡。': 'A general GPU compute interface for most discrete and integrated graphics cards.',
    'CUDA': 'CUDA',
    'NVIDIA显卡的计算平台，在支持的显卡上优先使用，通常速度更快。': 'The compute platform of NVIDIA cards; used first where supported and usually faster.',
    '注意：仅测试系统的主显卡。': 'Note: only the primary graphics card is tested.',
    '测试要求：已安装支持OpenCL或CUDA的显卡驱动；14B模型需要12GB显存，7B模型需要6GB显存。':
        'Requirements: a graphics driver with OpenCL or CUDA support; 12GB of GPU memory for the 14B model, 6GB for the 7B model.',
    '关于CPU-AI测试': 'About the CPU AI test',
    'CPU-AI测试在处理器上运行同一组题目，给出CPU得分。': 'The CPU AI test runs the same questions on the processor and gives the CPU score.',
    'AVX2': 'AVX2',
    '大多数近年处理器都支持的向量指令集。': 'The vector instruction set of most recent processors.',
    'AVX512': 'AVX512',
    '较新的高端处理器支持的更宽的向量指令集。': 'The wider vector instruction set of newer high-end processors.',
    '注意：仅显示所支持的最高指令集的得分。': 'Note: only the score of the highest supported instruction set is shown.',
    '测试要求：CPU最低支持AVX2；14B模型需要16GB内存，7B模型需要8GB内存。':
        'Requirements: a CPU with AVX2 or better; 16GB of memory for the 14B model, 8GB for the 7B model.',
    '关于结果页的速度': 'About the speed on the result page',
    '结果页的“速度: xx tokens/s”综合了提示词处理与文本生成两部分的token数量和耗时，既不是单独的提示词处理速度，也不是单独的生成速度。':
        'The "Speed: xx tokens/s" figure combines the token counts and times of prompt processing and generation; it is neither of the two alone.',
    '本次测试采用通义千问大模型 7B': 'This test used the QianWen 7B model',
    '本次测试采用猎户星空大模型 14B': 'This test used the OrionStar 14B model',
    '设备名称': 'Device name',
    '未选择或不支持此测试': 'Not selected or not supported',
    '速度: 0 tokens/s': 'Speed: 0 tokens/s',
    '速度: %1 tokens/s': 'Speed: %1 tokens/s',
    '显存不足': 'Not enough GPU memory',
    '内存不足': 'Not enough memory',
    '测试异常中断': 'The test stopped abnormally',
    '显卡未参与计算': 'The GPU did not take part in the computation',
    '0': '0',
    '(AVX2)': '(AVX2)',
    '未识别': 'Not recognised',
    '缺少必要的硬件支持': 'Required hardware support is missing',
    '检查更新': 'Check for updates',
    '问题反馈': 'Feedback',
    '正在检测新版本...': 'Checking for a new version...',
    '已经是最新版本': 'You have the latest version',
    '当前版本号：%1': 'Current version: %1',
    '我知道了': 'OK',
    '现在更新': 'Update now',
    '立即安装新版本': 'Install the new version',
    '安装过程将退出，安装完成后请重启': 'The program closes during installation; please start it again afterwards',
    '正在下载新版本...': 'Downloading the new version...',
    '大模型(通义千问 7B )下载': 'Model download (QianWen 7B)',
    '大模型(猎户星空 14B )下载': 'Model download (OrionStar 14B)',
    '将资源包放在如下目录中': 'Put the model package into this folder',
    '打开目录': 'Open folder',
    '迅雷云盘下载': 'XunLei cloud drive',
    '百度网盘下载': 'Baidu cloud drive',
    '浏览器下载': 'Download in the browser',
    '通义千问大模型': 'QianWen',
    # Run history, comparison, charts and what this PC can run
    '历史记录': 'History',
    '约 %1 t/s（估计）': 'about %1 t/s (estimate)',
    '流畅对话': 'fluent chat',
    '可用': 'usable',
    '较慢': 'slow',
    '%1 可运行：%2': '%1 can run: %2',
    '内存 %1': 'memory %1',
    '需 %1': 'needs %1',
    '分数': 'Score',
    '生成速度 (t/s)': 'Generation (t/s)',
    '提示速度 (t/s)': 'Prompt (t/s)',
    '首字时间 (ms)': 'First token (ms)',
    '加载时间 (ms)': 'Load time (ms)',
    '通义千问 7B': 'QianWen 7B',
    '%1（自定义模型）': '%1 (custom model)',
    '使用其他模型…': 'Use another model…',
    '本机已有的模型': 'Models already on this PC',
    '名称': 'Name',
    '大小': 'Size',
    '位置': 'Found in',
    '模型库缓存': 'Hub cache',
    '模型文件夹': 'Folder',
    '在模型库缓存、LM Studio 和 Ollama 中没有找到 GGUF 模型': 'No GGUF model found in the hub cache, LM Studio or Ollama',
    '选择文件…': 'Choose a file…',
    '模型库仓库，例如 Qwen/Qwen1.5-7B-Chat-GGUF': 'Hub repository, e.g. Qwen/Qwen1.5-7B-Chat-GGUF',
    '下载': 'Download',
    '从模型库下载暂未开放': 'Downloads from the model hub are not available yet',
    '使用': 'Use',
    '取消': 'Cancel',
    '选择模型文件': 'Choose a model file',
    'GGUF 模型 (*.gguf)': 'GGUF models (*.gguf)',
    '正在校验模型文件…': 'Checking the model file…',
    '%1 不是该模型的文件：%2 应为 %3，实为 %4': "%1 is not this model's file: its %2 should be %3 and is %4",
    '无法确认 %1 是该模型的文件：没有可以核对的摘要': "%1 cannot be confirmed as this model's file: there is no digest to check it against",
    '%1 不是 GGUF 模型文件': '%1 is not a GGUF model file',
    '无法读取 %1': '%1 cannot be read',
    '。文件未作改动，可重新下载替换。': '. The file was left as it is; downloading again can replace it.',
    '该模型文件已损坏：SHA-256 与其名称不符': 'The model file is damaged: its SHA-256 does not match its name',
    '该文件不是可用的 GGUF 模型': 'This file is not a usable GGUF model',
    '本次测试采用自定义模型 %1': 'This test used the custom model %1',
    '未知文件': 'unknown file',
    '猎户星空 14B': 'OrionStar 14B',
    '日期': 'Date',
    '模型': 'Model',
    '设备': 'Devices',
    '总分': 'Score',
    'GPU 分数 · 生成速度': 'GPU score · generation',
    'CPU 分数 · 生成速度': 'CPU score · generation',
    '各设备分数变化': 'Score of each device over time',
    '生成与提示速度对比 (t/s)': 'Generation and prompt rate (t/s)',
    '生成': 'gen.',
    '提示': 'prompt',
    '生成与提示速度对比（较快一次 = 100%）': 'Rates compared (faster run = 100%)',
    '导出 CSV': 'Export CSV',
    '导出图表': 'Export chart',
    '暂无历史记录\n完成一次测试后，结果会保存在这里': 'No test runs yet\nFinished tests are kept here',
    '查看结果': 'Show result',
    '删除': 'Delete',
    '只有一次测试：再测一次即可看到分数的变化。单击一行可查看该次结果。':
        'Only one test so far: test again to see how the score changes. Click a row to see that result.',
    '单击选择一次测试查看结果；再选一次，即可并排对比两次测试。':
        'Click a test to see its result; choose a second one to compare the two side by side.',
    '项目': 'Figure',
    '较早': 'Earlier',
    '较新': 'Later',
    '变化': 'Change',
    '对比 %1 与 %2：变化以较早的一次为基准，蓝色为更好，红色为更差。':
        'Comparing %1 with %2: changes are relative to the earlier run; blue is better, red is worse.',
    '图表无法生成': 'The chart could not be drawn',
    '已导出：%1': 'Exported: %1',
    '导出失败：%1': 'Export failed: %1',
    '确定删除所选的测试记录吗？删除后无法恢复。': 'Delete the selected test runs? This cannot be undone.',
    '生成 %1 t/s · 提示 %2 t/s · 首字 %3 ms': 'Generation %1 t/s · Prompt %2 t/s · First token %3 ms',
    '分数 %1 · 生成 %2 · 提示 %3 · 首字 %4 · %5 次': 'Score %1 · Generation %2 · Prompt %3 · First token %4 · %5 passes',
    '不稳定': 'unstable',
    '本机自身速度波动 %1 %，低于约 %2 % 的差异无法区分':
        "This machine's own speed varies by %1 %; differences below ~%2 % cannot be told apart",
    '在本机波动内': 'within noise',
    '本机波动 %1 %': "this machine's noise %1 %",
    '波动 %1 %': 'noise %1 %',
    '次数': 'Passes',
    '更快': 'faster',
    '更慢': 'slower',
    '未见差异': 'no difference shown',
    '各一次：无法判断': 'one run each: cannot tell',
    '次数太少：无法判断': 'too few runs: cannot tell',
    # Keyboard use, failed update check, QR code, hardware requirements.
    '菜单': 'Menu',
    '最小化': 'Minimise',
    '关闭': 'Close',
    '为什么不支持 GPU': 'Why the GPU is not supported',
    '为什么不支持 CPU': 'Why the CPU is not supported',
    '无法检查更新': 'Could not check for updates',
    '重试': 'Try again',
    '更新服务器没有应答': 'The update server did not answer',
    '更新服务器上没有版本信息': 'The update server has no version information',
    '更新服务器的版本信息无法读取': 'The update server\'s version information could not be read',
    '二维码：%1': 'QR code: %1',
    '处理器不支持 AVX2': 'The processor does not support AVX2',
    '内存 %1 GB，需要 %2 GB': 'Memory %1 GB, %2 GB needed',
    '未找到可用的显卡': 'No usable graphics card found',
    '显卡 %1 显存 %2 GB，需要 %3 GB': 'Graphics card %1 has %2 GB of video memory, %3 GB needed',
    '；': '; ',
    '需要：\n1、64 位 Linux 系统（x86-64）\n2、处理器支持 AVX2，且内存 ≥ %1 GB；\n   或一块显存 ≥ %2 GB 的显卡（Vulkan、OpenCL 或 CUDA）\n3、硬盘可用空间 ≥ 10 GB':
        'Needs:\n1. 64-bit Linux (x86-64)\n2. A processor with AVX2 and memory ≥ %1 GB,\n   or a graphics card with ≥ %2 GB of video memory (Vulkan, OpenCL or CUDA)\n3. Free disk space ≥ 10 GB',
    '测试异常中断：%1': 'Test aborted: %1',
    # A runner that could not start, and the device that computed instead of the GPU.
    'CUDA 运行库缺失：%1': 'CUDA driver library not found: %1',
    '运行库缺失：%1': 'Runtime library not found: %1',
    '%1 未能启动：%2': '%1 could not start: %2',
    '%1 未能启动：缺少 %2': '%1 could not start: %2 missing',
    '由 %1 计算': 'Computed by %1',
    '正在测试GPU（由 %1 计算）': 'Testing the GPU (computed by %1)',
    # Score explained, stored results, stop, time left, Vulkan.
    '综合速度 %1 t/s': 'Combined rate %1 t/s',
    '综合速度 0 t/s': 'Combined rate 0 t/s',
    '选择题正确 %1/%2': '%1 of %2 answers right',
    '生成 %1 · 提示 %2 · 首字 %3 ms': 'Generation %1 · Prompt %2 · First token %3 ms',
    '已保存的结果': 'Stored result',
    '已保存的结果 · 测试于 %1': 'Stored result · tested %1',
    '测试于 %1': 'Tested %1',
    '得分构成': 'What makes this score',
    '得分 %1': 'score %1',
    '部分': 'Part',
    '测得': 'Measured',
    '得分': 'Points',
    '占比': 'Share',
    '选择题：速度 × 正确率': 'Choice questions: rate × accuracy',
    '问答题：速度 × 质量': 'Open questions: rate × quality',
    '加载': 'Model load',
    '平均 %1 ms': 'mean %1 ms',
    '这次测试没有得分。': 'This run has no score.',
    '得分 = 选择题部分 + 问答题部分 + 加载部分。速度按每题的全部 token（提示与生成）除以去掉加载后的耗时；所以生成更快的一次运行，若提示处理更慢、答对更少或加载更慢，得分仍可能更低。':
        'Score = choice part + open part + load part. A rate counts all tokens of a question (prompt and generated) over its time without the load, so a run that generates faster can still score lower when its prompt processing is slower, it answers fewer questions right or it loads more slowly.',
    '确定停止测试吗？本次测试的结果不会保存。': 'Stop the test? Nothing of this run is kept.',
    '测试已停止': 'Test stopped',
    '正在估算剩余时间…': 'Estimating the time left…',
    '剩余约 %1 分 %2 秒': 'About %1 min %2 s left',
    '剩余约 %1 秒': 'About %1 s left',
    'Vulkan': 'Vulkan',
    '跨厂商的图形与计算接口，适用于 AMD、Intel 和 NVIDIA 显卡；有它时优先于 OpenCL 使用。':
        'The cross-vendor graphics and compute interface for AMD, Intel and NVIDIA cards; used before OpenCL where it works.',
    '测试要求：已安装支持Vulkan、OpenCL或CUDA的显卡驱动；14B模型需要12GB显存，7B模型需要6GB显存。':
        'Requirements: a graphics driver with Vulkan, OpenCL or CUDA support; 12GB of GPU memory for the 14B model, 6GB for the 7B model.',
    '结果页的“综合速度 xx t/s”综合了提示词处理与文本生成两部分的token数量和耗时，既不是单独的提示词处理速度，也不是单独的生成速度；这两者见卡片下方的“生成”与“提示”。':
        'The "Combined rate xx t/s" figure combines the token counts and times of prompt processing and generation; it is neither of the two alone, which the line under each card gives as "Generation" and "Prompt".',
    # Sharing.
    '分享结果': 'Share',
    '复制为文本': 'Copy as text',
    '复制为 Markdown': 'Copy as Markdown',
    '保存结果图片…': 'Save the result as a picture…',
    '保存结果图片': 'Save the result as a picture',
    '图片无法生成': 'The picture could not be made',
    '保存失败：%1': 'Not saved: %1',
    '总分 %1（%2）': 'Score %1 (%2)',
    '测试设备': 'Device',
    '平台': 'Platform',
    '综合速度': 'Combined rate',
    '生成速度': 'Generation',
    '提示速度': 'Prompt',
    '首字': 'First token',
    '选择题': 'Answers right',
    '%1 (%2)：%3 分，综合速度 %4 t/s，生成 %5，提示 %6，首字 %7，选择题正确 %8':
        '%1 (%2): %3 points, combined rate %4 t/s, generation %5, prompt %6, first token %7, answers right %8',
    '运行程序：%1': 'Runner: %1',
    # Rank line.
    '比 %1% 的已上报 %2 运行更快': 'faster than %1 % of reported %2 runs of this model',
    '查看排行榜': 'Leaderboard',
    '已上报此模型 %1 结果的机器：%2 台': 'Machines that reported %1 results of this model: %2',
    '已上报此模型 %1 结果的机器：%n 台，尚不足以排名':
        ('Too few to rank: %1 runs of this model from %n machine',
         'Too few to rank: %1 runs of this model from %n machines'),
    '至少 %1 台机器上报后才显示排名': 'A rank is shown once %1 machines have reported',
    '文件夹：%1': 'Folder: %1',
    '%1：%2': '%1: %2',
    '文件名：%1': 'File name: %1',
    '大小：%1 字节': 'Size: %1 bytes',
    '%1：下载开始时由模型库给出': '%1: stated by the model hub when the download starts',
    '取消下载': 'Cancel',
    '模型文件已存在': 'A model file is already there',
    '“%1”（%2）已在模型文件夹中，但不是校验通过的模型文件。替换它吗？':
        '"%1" (%2) is in the models folder but is not a verified model file. Replace it?',
    '替换：下载校验通过后才会替换该文件。保留：该文件改名为“%1”后再下载。':
        'Replace: the file is replaced only once the download has passed its check. Keep: the file is renamed to "%1" and then the model is downloaded.',
    '替换': 'Replace',
    '保留并下载': 'Keep it and download',
    '取消': 'Cancel',
    '取消下载并删除已下载的 %1（%2）吗？': 'Cancel the download and delete what has arrived of %1 (%2)?',
    '该模型还没有下载来源': 'This model has no source yet',
    '可以点“下载慢/无法下载？”查看手动获取的方法': 'See "Slow or failing download?" for how to get it by hand',
    '文件校验失败': 'The file failed its check',
    '%1 不符，下载的文件已删除': '%1 mismatch: the download was deleted',
    '下载的文件不是该模型，已删除': 'The download is not this model: it was deleted',
    '扩展测试': 'Extended tests',
    '长文档首字时间、长回答的生成速度和多路并发，在计分题目之后进行，不计入得分':
        'First token after long documents, generation deep into a long answer, several answers at once: '
        'run after the scored questions, never part of the score',
    '（时长待本机首次测试后估计）': "(its duration is known after this PC's first test)",
    '（预计多用约 %1 分钟）': '(adds about %1 min)',
    '扩展测试不计入得分': 'Extended tests are not part of the score',
    '长文档': 'long document',
    '长回答': 'long answer',
    '多路并发': 'several at once',
    '正在进行GPU扩展测试：%1': 'Extended test on the GPU: %1',
    '正在进行CPU扩展测试：%1': 'Extended test on the CPU: %1',
    '超出模型的上下文长度': "longer than the model's context",
    '内存放不下': 'not enough memory',
    '解码失败': 'decoding failed',
    '未运行：%1': 'not run: %1',
    '长文档 %1 tokens：%2': 'Document of %1 tokens: %2',
    '首字 %1 · 提示 %2 · 生成 %3': 'first token %1 · prompt %2 · generation %3',
    '长回答 %1 tokens：%2': 'Answer of %1 tokens: %2',
    '生成 %1，按四段 %2 / %3 / %4 / %5': 'generation %1, by quarter %2 / %3 / %4 / %5',
    '%1 路同时生成：%2': '%1 answers at once: %2',
    '总 %1 · 每路 %2 · 首字 %3': 'total %1 · each %2 · first token %3',
    '没有测得的数值': 'Nothing measured',
    '（%1 次的中位数）': ' (median of %1)',
    '这次测试没有进行扩展测试。': 'This test ran no extended tests.',
    '扩展测试不计入得分。': 'The extended tests are not part of the score.',
    '首字时间（秒）': 'First token (s)',
    '%1 上下文首字约 %2 秒': 'first token after a document of %1 tokens: about %2 s',
    '%1 路同时共约 %2 t/s（每路 %3 t/s）': '%1 answers at once: about %2 t/s in all (%3 t/s each)',
    '提示长度（tokens）': 'prompt length (tokens)',
    '总生成速度（t/s）': 'All answers together (t/s)',
    '同时生成的路数': 'answers generated at once',
}


# Where one source reads differently in one class: the advice names a verdict inside a
# line ("7B Q4_K_M not enough memory"), the card states it on its own.
EN_IN = {
    ('ModelAdvice', '内存不足'): 'not enough memory',
}


def fill(text):
    return re.sub(r'<context>.*?</context>', fill_context, text, flags=re.S)


def fill_context(block):
    block = block.group(0)
    name = re.search(r'<name>(.*?)</name>', block, flags=re.S)
    context = name.group(1) if name else ''

    def one(m):
        source = unescape(m.group(2), {'&apos;': "'", '&quot;': '"'})
        english = EN_IN.get((context, source), EN.get(source))
        if english is None:
            return m.group(0)
        if isinstance(english, tuple):
            forms = ''.join('<numerusform>' + escape(form) + '</numerusform>' for form in english)
            return m.group(1) + '<translation>' + forms + '</translation>'
        return m.group(1) + '<translation>' + escape(english) + '</translation>'
    return re.sub(r'(<source>(.*?)</source>\s*(?:<comment>.*?</comment>\s*)?)<translation[^>]*>.*?</translation>',
                  one, block, flags=re.S)


if __name__ == '__main__':
    path = sys.argv[1]
    with open(path, encoding='utf-8') as f:
        text = f.read()
    with open(path, 'w', encoding='utf-8') as f:
        f.write(fill(text))
